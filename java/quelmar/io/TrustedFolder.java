package quelmar.io;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * Folders that no other user can change: where the bundled library may be extracted and loaded.
 * A folder counts only if neither it nor any folder above it lets another user rename or remove
 * what is in it ({@link FolderSecurity}): elsewhere another user could swap the library between
 * its check and its load.
 */
final class TrustedFolder {
    private TrustedFolder() {}

    /**
     * Where the library goes: {@code java.io.tmpdir} where no other user can change it, else this
     * user's cache folder, made for the purpose with only its owner allowed in.
     *
     * @throws IOException when neither can be trusted, saying why and what to do
     */
    static Path forExtraction(FolderSecurity security) throws IOException {
        final String temporaryName = System.getProperty("java.io.tmpdir");
        final String temporaryRisk = whyNotToUse(temporaryName, security);
        // Only now the environment, whose first reading costs a JVM a good part of a millisecond.
        return temporaryRisk == null ? Paths.get(temporaryName)
                : cacheOrFailure(temporaryName, temporaryRisk, userCache(), security);
    }

    /**
     * The same, for a temporary folder and a cache folder by name (the cache null where there is
     * none). A folder whose name this system cannot write as a file name (with no locale, any name
     * beyond ASCII) is passed over like one that others may change.
     */
    static Path forExtraction(FolderSecurity security, String temporaryName, String cacheName)
            throws IOException {
        final String temporaryRisk = whyNotToUse(temporaryName, security);
        return temporaryRisk == null ? Paths.get(temporaryName)
                : cacheOrFailure(temporaryName, temporaryRisk, cacheName, security);
    }

    /** Why the temporary folder is passed over, or null to extract there. */
    private static String whyNotToUse(String temporaryName, FolderSecurity security) {
        try {
            final Path temporary = Paths.get(temporaryName);
            // A folder that is missing or not ours to write is told by the extraction itself.
            return Files.isDirectory(temporary) ? whyUntrusted(temporary, security) : null;
        } catch (InvalidPathException e) {
            return unnameable();
        } catch (IOException | RuntimeException e) {
            return "it cannot be checked (" + e + ")";
        }
    }

    private static Path cacheOrFailure(String temporaryName, String temporaryRisk, String cacheName,
            FolderSecurity security) throws IOException {
        String cacheRisk = "there is no home folder";
        if (cacheName != null) {
            try {
                final Path cache = Paths.get(cacheName);
                cacheRisk = whyUntrusted(ownersOnly(cache, security), security);
                if (cacheRisk == null) return cache;
            } catch (InvalidPathException e) {
                cacheRisk = unnameable();
            } catch (IOException | RuntimeException e) {
                cacheRisk = "it cannot be made or checked (" + e.getMessage() + ")";
            }
        }
        throw new IOException("the temporary folder " + temporaryName + " (java.io.tmpdir) is not safe to"
                + " load a library from: " + temporaryRisk + "; nor is this user's cache folder "
                + (cacheName == null ? "" : cacheName + " ") + ": " + cacheRisk + ". Point -Djava.io.tmpdir"
                + " at a folder that only this user can change, or put "
                + System.mapLibraryName(NativeLibrary.NAME) + " into such a folder and name it with "
                + NativeLibrary.libraryFolderOption());
    }

    /** Why another user could change what is in a folder, or null when none can. */
    static String whyUntrusted(Path folder, FolderSecurity security) throws IOException {
        for (Path step = folder.toRealPath(); step != null; step = step.getParent()) {
            final String risk = security.whyOthersMayChange(step);
            if (risk != null) return risk;
        }
        return null;
    }

    private static String unnameable() {
        return "its name cannot be written in this system's encoding of file names ("
                + System.getProperty("sun.jnu.encoding") + "; with no locale set, as here if that"
                + " says ASCII or ANSI_X3.4-1968, only ASCII names can: set one, for example"
                + " LANG=C.UTF-8)";
    }

    /**
     * {@code $XDG_CACHE_HOME/serovix}, else {@code %LOCALAPPDATA%\serovix} on Windows, else
     * {@code ~/.cache/serovix}; null without a home folder.
     */
    private static String userCache() {
        final String xdg = System.getenv("XDG_CACHE_HOME");
        if (xdg != null && new File(xdg).isAbsolute()) return xdg + File.separator + "serovix";
        final String local = System.getenv("LOCALAPPDATA");
        if (NativeLibrary.WINDOWS && local != null && new File(local).isAbsolute()) {
            return local + File.separator + "serovix";
        }
        final String home = System.getProperty("user.home");
        return home == null || home.isEmpty() || home.equals("?") ? null
                : home + File.separator + ".cache" + File.separator + "serovix";
    }

    /** The folder, made if missing, with only its owner allowed in. */
    private static Path ownersOnly(Path folder, FolderSecurity security) throws IOException {
        Files.createDirectories(folder.getParent());
        if (!Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) security.createOwnersOnly(folder);
        return folder;
    }
}
