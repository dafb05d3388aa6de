package quelmar.io;

import static org.junit.jupiter.api.Assertions.fail;

import java.time.Duration;
import java.util.List;
import java.util.concurrent.atomic.AtomicLongArray;

/**
 * The watchdog of the random passes: each thread notes in `started` when its current call began
 * (0 between calls), and a call that outlives its limit, or a thread that does not stop, fails the
 * pass with the thread's stack and the seed that replays it.
 */
final class CallWatch {
    static final Duration CALL_LIMIT = Duration.ofSeconds(10);

    private CallWatch() {}

    static void check(List<Thread> threads, AtomicLongArray started, long seed) {
        for (int i = 0; i < threads.size(); ++i) {
            final long since = started.get(i);
            if (since != 0 && System.nanoTime() - since > CALL_LIMIT.toNanos()) {
                fail(threads.get(i).getName() + " has been in one call for over " + CALL_LIMIT
                        + ", seed " + seed + ":\n" + stackOf(threads.get(i)));
            }
        }
    }

    static void awaitStopped(List<Thread> threads, long seed) throws InterruptedException {
        for (Thread thread : threads) {
            thread.join(CALL_LIMIT.toMillis());
            if (thread.isAlive()) {
                fail(thread.getName() + " did not stop, seed " + seed + ":\n" + stackOf(thread));
            }
        }
    }

    private static String stackOf(Thread thread) {
        final StringBuilder trace = new StringBuilder();
        for (StackTraceElement frame : thread.getStackTrace()) trace.append("  at ").append(frame).append('\n');
        return trace.toString();
    }
}
