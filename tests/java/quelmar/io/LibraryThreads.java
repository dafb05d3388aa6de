package quelmar.io;

import static org.junit.jupiter.api.Assertions.fail;

import java.util.ArrayList;
import java.util.List;

/** The library's threads, by the start of their names: which run, and that they end. */
final class LibraryThreads {
    private static final long END_LIMIT_MILLIS = 10_000;

    private LibraryThreads() {}

    /** The live threads whose name starts so. */
    static int named(String prefix) {
        return alive(prefix).size();
    }

    /** Waits until no thread whose name starts so is alive, failing after a generous limit. */
    static void awaitNone(String prefix) throws InterruptedException {
        final long deadline = System.nanoTime() + END_LIMIT_MILLIS * 1_000_000;
        List<String> left;
        while (!(left = alive(prefix)).isEmpty()) {
            if (System.nanoTime() > deadline) fail("still running after " + END_LIMIT_MILLIS + " ms: " + left);
            Thread.sleep(10);
        }
    }

    private static List<String> alive(String prefix) {
        final List<String> names = new ArrayList<>();
        for (Thread thread : Thread.getAllStackTraces().keySet()) {
            if (thread.isAlive() && thread.getName().startsWith(prefix)) names.add(thread.getName());
        }
        return names;
    }
}
