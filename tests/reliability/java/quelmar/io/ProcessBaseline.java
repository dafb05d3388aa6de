package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.TreeMap;

/**
 * What the process holds at one moment: its descriptors and its live threads, to tell later that
 * a run gave everything back; and its resident memory, to tell a leak.
 */
record ProcessBaseline(Map<Integer, String> descriptors, int threads) {
    // The JVM starts a thread of its own now and then (a process reaper, a compiler thread).
    private static final int THREAD_SLACK = 4;

    static ProcessBaseline take() throws IOException {
        System.gc();
        return new ProcessBaseline(OpenFiles.snapshot(),
                ManagementFactory.getThreadMXBean().getThreadCount());
    }

    /** The descriptors open now that were not open then. */
    Map<Integer, String> descriptorsAdded() throws IOException {
        final Map<Integer, String> added = new TreeMap<>(OpenFiles.snapshot());
        added.keySet().removeAll(descriptors.keySet());
        return added;
    }

    /** Fails when a terminal or an eventfd opened since is still open, or more threads live. */
    void assertGivenBack(String after) throws IOException {
        final Map<Integer, String> added = descriptorsAdded();
        added.values().removeIf(target -> !(target.startsWith("/dev/") || target.contains("eventfd")));
        assertTrue(added.isEmpty(), () -> after + " left open " + added);
        final int threadsNow = ManagementFactory.getThreadMXBean().getThreadCount();
        assertTrue(threadsNow <= threads + THREAD_SLACK,
                () -> after + ": " + threadsNow + " threads, " + threads + " before");
    }

    /**
     * Fails when resident memory grew by more than `slackMiB` since it was `sinceKiB`: a leak
     * grows with the calls, while the heap's arenas and the JVM's own use level off.
     */
    static void assertGrewAtMost(String after, long sinceKiB, long slackMiB) throws IOException {
        System.gc();
        final long grownMiB = (residentKiB() - sinceKiB) / 1024;
        System.out.printf("%s: resident memory grew by %d MiB over the last three quarters%n", after,
                grownMiB);
        assertTrue(grownMiB <= slackMiB, () -> after + ": resident memory grew by " + grownMiB + " MiB");
    }

    static long residentKiB() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        throw new IOException("no VmRSS in /proc/self/status");
    }
}
