package quelmar.io;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Pattern;

/**
 * The extraction folders that earlier JVMs left behind, removed. Windows keeps a loaded DLL until
 * its process ends and the JVM never unloads one, so each JVM leaves its folder; a later one
 * removes those whose library can be deleted now, which Windows refuses while any process still
 * has it loaded. A folder changed in the last ten minutes is left alone, as a JVM may be between
 * making it and loading from it.
 */
final class StaleFolders {
    static final String PREFIX = "serovix-";
    /** The names {@code BundledLibrary.createPrivateFolder} gives. */
    private static final Pattern NAME = Pattern.compile(Pattern.quote(PREFIX) + "[0-9a-f]+");
    static final long MIN_AGE_MILLIS = TimeUnit.MINUTES.toMillis(10);

    /** How a file or an empty folder is deleted; Windows refuses a DLL in use. */
    interface Removal {
        void delete(Path file) throws IOException;
    }

    private StaleFolders() {}

    /** Sweeps the folder in a thread of its own, so that loading does not wait for it. */
    static void sweepLater(Path parent) {
        final Thread sweeper = new Thread(() -> sweep(parent, System.currentTimeMillis(), Files::delete),
                "serovix stale folder sweep");
        sweeper.setDaemon(true);
        sweeper.start();
    }

    /**
     * Removes each extraction folder in parent last changed before MIN_AGE_MILLIS ago whose files
     * can all be deleted. Links, junctions and what is in a folder inside are never followed.
     */
    static void sweep(Path parent, long nowMillis, Removal removal) {
        try (DirectoryStream<Path> folders = Files.newDirectoryStream(parent, PREFIX + "*")) {
            for (Path folder : folders) {
                if (isStale(folder, nowMillis)) remove(folder, removal);
            }
        } catch (IOException | RuntimeException cannotList) {
            // Nothing to sweep, or not now: the next JVM tries again.
        }
    }

    private static boolean isStale(Path folder, long nowMillis) {
        if (!NAME.matcher(folder.getFileName().toString()).matches()) return false;
        final BasicFileAttributes attributes;
        try {
            attributes = Files.readAttributes(folder, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (IOException gone) {
            return false;
        }
        // Windows shows a junction as a folder that is also "other".
        return attributes.isDirectory() && !attributes.isSymbolicLink() && !attributes.isOther()
                && nowMillis - attributes.lastModifiedTime().toMillis() >= MIN_AGE_MILLIS;
    }

    /** Removes the folder if it holds only files and each can be deleted; a folder inside means it is not ours. */
    private static void remove(Path folder, Removal removal) {
        final List<Path> files = new ArrayList<>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder)) {
            for (Path entry : entries) {
                if (Files.isDirectory(entry, LinkOption.NOFOLLOW_LINKS)) return;
                files.add(entry);
            }
            for (Path file : files) removal.delete(file);
            removal.delete(folder);
        } catch (IOException inUseOrNotOurs) {
            // Its library is still loaded, or the folder is another user's: left for later.
        }
    }
}
