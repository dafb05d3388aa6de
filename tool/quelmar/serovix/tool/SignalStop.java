package quelmar.serovix.tool;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import quelmar.io.SerialPort;

/**
 * A receiving loop that a signal (Ctrl-C, SIGTERM, SIGHUP) ends as if the transfer were over, so
 * that nothing received is lost and the summary is still printed: the JVM's shutdown hook closes
 * the port, which ends the loop's read within a slice, and waits, within a bound, until the loop
 * has written everything and says so by closing this.
 */
final class SignalStop implements AutoCloseable {
    // A slice for the read to end, then the last write and the summary; a stuck output (a pipe
    // nobody reads) must not keep the JVM from ending.
    private static final long FINISH_WAIT_MILLIS = 2000;

    private final Runnable onSignal;
    private final Thread hook = new Thread(this::stop, "serovix-stop");
    private final CountDownLatch finished = new CountDownLatch(1);
    private volatile boolean stopping;

    private SignalStop(Runnable onSignal) {
        this.onSignal = onSignal;
    }

    static SignalStop closing(SerialPort port) {
        return installed(new SignalStop(port::close));
    }

    /** A stop that only says so: a loop that asks {@link #stopping()} often ends itself, in its own way. */
    static SignalStop flagging() {
        return installed(new SignalStop(() -> {}));
    }

    private static SignalStop installed(SignalStop stop) {
        Runtime.getRuntime().addShutdownHook(stop.hook);
        return stop;
    }

    /** Whether the port was closed to end the loop: its failure then is the end, not an error. */
    boolean stopping() {
        return stopping;
    }

    private void stop() {
        stopping = true;
        onSignal.run();
        try {
            finished.await(FINISH_WAIT_MILLIS, TimeUnit.MILLISECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** The loop has written everything and its summary: a shutdown may go ahead. */
    @Override
    public void close() {
        finished.countDown();
        try {
            Runtime.getRuntime().removeShutdownHook(hook);
        } catch (IllegalStateException e) {
            // Shutting down already: the hook is running, and now ends.
        }
    }
}
