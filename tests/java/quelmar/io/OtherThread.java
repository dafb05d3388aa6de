package quelmar.io;

import static org.junit.jupiter.api.Assertions.fail;

import java.time.Duration;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/**
 * A call made on a thread of its own: the platform error code is per thread, and some calls are
 * meant to block while the test acts on the port from outside.
 */
final class OtherThread<T> {
    private static final Duration CALL_LIMIT = Duration.ofSeconds(30);
    private static final Duration BLOCK_LIMIT = Duration.ofSeconds(10);
    // From entering a native to waiting inside the platform call.
    private static final long SETTLE_MILLIS = 100;
    private static final long LOOK_MILLIS = 5;

    private final FutureTask<T> task;
    private final Thread thread;

    private OtherThread(String name, Callable<T> call) {
        task = new FutureTask<>(call);
        thread = new Thread(task, name);
        // A call that never returns must not keep the JVM from exiting.
        thread.setDaemon(true);
        thread.start();
    }

    static <T> OtherThread<T> start(String name, Callable<T> call) {
        return new OtherThread<>(name, call);
    }

    /** Runs `call` on a new thread and returns its result, or throws what it threw. */
    static <T> T call(Callable<T> call) throws Exception {
        return start("other thread", call).result(CALL_LIMIT);
    }

    /** Waits until the thread is inside the native `method`, waiting there. */
    void awaitBlockedIn(String method) throws Exception {
        final long deadline = System.nanoTime() + BLOCK_LIMIT.toNanos();
        while (!isInNative(method)) {
            if (task.isDone()) {
                result(CALL_LIMIT);
                fail(method + " returned instead of blocking");
            }
            if (System.nanoTime() > deadline) fail(thread.getName() + " never entered " + method);
            Thread.sleep(LOOK_MILLIS);
        }
        Thread.sleep(SETTLE_MILLIS);
    }

    T result(Duration within) throws Exception {
        try {
            return task.get(within.toMillis(), TimeUnit.MILLISECONDS);
        } catch (ExecutionException e) {
            final Throwable cause = e.getCause();
            if (cause instanceof Error error) throw error;
            if (cause instanceof Exception exception) throw exception;
            throw e;
        } catch (TimeoutException e) {
            throw new AssertionError(thread.getName() + " still running after " + within, e);
        }
    }

    private boolean isInNative(String method) {
        final StackTraceElement[] frames = thread.getStackTrace();
        return frames.length > 0 && frames[0].isNativeMethod()
                && frames[0].getMethodName().equals(method);
    }
}
