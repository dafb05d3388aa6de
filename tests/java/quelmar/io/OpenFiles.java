package quelmar.io;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.Map;
import java.util.TreeMap;

/** The file descriptors of this process and what each one refers to. */
final class OpenFiles {
    private OpenFiles() {}

    private static final Path DESCRIPTORS = Path.of("/proc/self/fd");
    // The JVM reads its container's memory from here now and then, on threads of its own (the
    // compiler's, sizing itself), so such a descriptor may come and go under any test.
    private static final String JVM_OWN_READS = "/sys/fs/cgroup/";

    static Map<Integer, String> snapshot() throws IOException {
        // The listing's own descriptor shows up pointing at the listed folder; it is not ours.
        final String listing = DESCRIPTORS.toRealPath().toString();
        final Map<Integer, String> open = new TreeMap<>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(DESCRIPTORS)) {
            for (Path entry : entries) {
                try {
                    final String target = Files.readSymbolicLink(entry).toString();
                    if (!target.equals(listing) && !target.startsWith(JVM_OWN_READS)) {
                        open.put(Integer.parseInt(entry.getFileName().toString()), target);
                    }
                } catch (NoSuchFileException closedMeanwhile) {
                    // Another thread of the JVM closed it while we looked.
                }
            }
        }
        return open;
    }
}
