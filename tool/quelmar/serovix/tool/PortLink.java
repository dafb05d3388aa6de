package quelmar.serovix.tool;

import java.io.IOException;
import java.util.function.BooleanSupplier;
import quelmar.io.SerialPort;
import quelmar.io.Timeouts;

/**
 * A port as a modem link. Reads wait in slices, so that a stop asked for by a signal ends a
 * transfer within one slice; the timeouts are set on the port only when they change.
 */
final class PortLink implements ModemLink {
    private static final int SLICE_MILLIS = 200;

    private final SerialPort port;
    private final BooleanSupplier stopped;
    private int timeoutMillis = -1;

    private PortLink(SerialPort port, BooleanSupplier stopped) {
        this.port = port;
        this.stopped = stopped;
    }

    /** A transfer over a link. */
    interface Transfer {
        void run(ModemLink link) throws IOException;
    }

    /** Runs `transfer` over `port`; a signal (Ctrl-C, SIGTERM, SIGHUP) ends it, cancelling the far end. */
    static void run(SerialPort port, Transfer transfer) throws IOException {
        try (SignalStop stop = SignalStop.flagging()) {
            transfer.run(new PortLink(port, stop::stopping));
        }
    }

    @Override
    public int read(byte[] buffer, int offset, int length, int millis) throws IOException {
        final long end = System.nanoTime() + millis * 1_000_000L;
        int done = 0;
        do {
            if (stopped.getAsBoolean()) throw new TransferFailure(TransferFailure.Outcome.STOPPED, "stopped");
            final int left = (int) Math.max(0, (end - System.nanoTime()) / 1_000_000);
            useTimeout(Math.min(left, SLICE_MILLIS));
            done += port.read(buffer, offset + done, length - done);
        } while (done == 0 && System.nanoTime() < end);
        return done;
    }

    @Override
    public void write(byte[] data) throws IOException {
        port.write(data, 0, data.length);
    }

    private void useTimeout(int millis) {
        if (millis == timeoutMillis) return;
        port.setTimeouts(millis == 0 ? Timeouts.nonBlocking() : Timeouts.totalMillis(millis));
        timeoutMillis = millis;
    }
}
