package quelmar.io;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Map;

/**
 * Folders that no other user can change: where the bundled library may be extracted and loaded.
 * A folder counts only if it and each folder above it belong to this user or to root, and none of
 * them lets others add, rename or remove entries, unless it is sticky ({@code /tmp}), where others
 * may not touch what is ours. Elsewhere another user could swap the library between its check and
 * its load. Known only where the system shows owners and modes (Linux); elsewhere every folder
 * counts, as the system's own temporary folder is the user's own there (Windows).
 */
final class TrustedFolder {
    private static final int ROOT = 0;
    private static final int WRITABLE_BY_GROUP_OR_OTHERS = 0022;
    private static final int STICKY = 01000;
    private static final int GROUP_OR_OTHERS = 0077;

    private TrustedFolder() {}

    /**
     * Where the library goes: {@code java.io.tmpdir} where no other user can change it, else this
     * user's cache folder, {@code $XDG_CACHE_HOME/serovix} or {@code ~/.cache/serovix}, made for
     * the purpose with only its owner allowed in.
     *
     * @throws IOException when neither can be trusted, saying why and what to do
     */
    static Path forExtraction() throws IOException {
        final Path temporary = Paths.get(System.getProperty("java.io.tmpdir"));
        // A folder that is missing or not ours to write is told by the extraction itself.
        if (!Files.isDirectory(temporary)) return temporary;
        final String temporaryRisk = whyUntrusted(temporary);
        if (temporaryRisk == null) return temporary;
        final Path cache = userCache();
        String cacheRisk = "there is no HOME";
        if (cache != null) {
            try {
                cacheRisk = whyUntrusted(ownersOnly(cache));
            } catch (IOException e) {
                cacheRisk = "it cannot be made (" + e.getMessage() + ")";
            }
            if (cacheRisk == null) return cache;
        }
        throw new IOException("the temporary folder " + temporary + " (java.io.tmpdir) is not safe to"
                + " load a library from: " + temporaryRisk + "; nor is this user's cache folder "
                + (cache == null ? "" : cache + " ") + ": " + cacheRisk + ". Point -Djava.io.tmpdir"
                + " at a folder that only this user can change, or put "
                + System.mapLibraryName(NativeLibrary.NAME) + " into such a folder and name it with"
                + " -Djava.library.path");
    }

    /** Why another user could change what is in a folder, or null when none can. */
    static String whyUntrusted(Path folder) throws IOException {
        final Integer me = ownUid();
        if (me == null) return null;
        for (Path step = folder.toRealPath(); step != null; step = step.getParent()) {
            final Map<String, Object> attributes =
                    Files.readAttributes(step, "unix:uid,mode", LinkOption.NOFOLLOW_LINKS);
            final int owner = (Integer) attributes.get("uid");
            final int mode = (Integer) attributes.get("mode");
            if (owner != me && owner != ROOT) return step + " belongs to another user (uid " + owner + ")";
            if ((mode & WRITABLE_BY_GROUP_OR_OTHERS) != 0 && (mode & STICKY) == 0) {
                return "others may change " + step + " (mode " + Integer.toOctalString(mode & 07777)
                        + ", not sticky)";
            }
        }
        return null;
    }

    /** The uid this process runs as, or null where the system does not show owners so. */
    private static Integer ownUid() {
        try {
            return (Integer) Files.getAttribute(Paths.get("/proc/self"), "unix:uid");
        } catch (IOException | UnsupportedOperationException | IllegalArgumentException unknown) {
            return null;
        }
    }

    private static Path userCache() {
        final String xdg = System.getenv("XDG_CACHE_HOME");
        if (xdg != null && Paths.get(xdg).isAbsolute()) return Paths.get(xdg, "serovix");
        final String home = System.getProperty("user.home");
        return home == null || home.isEmpty() || home.equals("?") ? null : Paths.get(home, ".cache", "serovix");
    }

    /** The folder, made if missing, with only its owner allowed in. */
    private static Path ownersOnly(Path folder) throws IOException {
        Files.createDirectories(folder.getParent());
        if (!Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) {
            Files.createDirectory(folder,
                    PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        }
        final int mode = (Integer) Files.getAttribute(folder, "unix:mode", LinkOption.NOFOLLOW_LINKS);
        if ((mode & GROUP_OR_OTHERS) != 0) {
            throw new IOException(folder + " lets others in (mode " + Integer.toOctalString(mode & 07777) + ")");
        }
        return folder;
    }
}
