package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.time.Instant;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * What a connected port told, in words ("connected /dev/ttyUSB1", "disconnected DEVICE_GONE",
 * "connectFailed PORT_BUSY"), the settings each connection had, and the bytes it delivered.
 * Public for the drivers' checks too.
 */
public final class ConnectionEvents implements ConnectionListener, DataListener {
    private final long limitSeconds;
    private final LinkedBlockingQueue<String> events = new LinkedBlockingQueue<>();
    private final ByteArrayOutputStream received = new ByteArrayOutputStream();
    private volatile LineSettings settings;
    private volatile Instant connectedAt;

    /** Waits at most limitSeconds for each event, and for each run of bytes. */
    public ConnectionEvents(long limitSeconds) {
        this.limitSeconds = limitSeconds;
    }

    @Override
    public void connected(SerialPort port) {
        connectedAt = Instant.now();
        try {
            settings = port.settings();
        } catch (SerialPortException e) {
            throw new IllegalStateException(e);
        }
        events.add("connected " + port.name());
    }

    @Override
    public void disconnected(SerialPortException cause) {
        events.add("disconnected " + cause.kind());
    }

    @Override
    public void connectFailed(SerialPortException cause) {
        events.add("connectFailed " + cause.kind());
    }

    @Override
    public synchronized void received(byte[] data) {
        received.write(data, 0, data.length);
        notifyAll();
    }

    /** The settings the last connection read back as it was told. */
    public LineSettings settings() {
        return settings;
    }

    /** When the last connection was told. */
    public Instant connectedAt() {
        return connectedAt;
    }

    /** The next event; fails after the limit. */
    public String next() throws InterruptedException {
        final String event = events.poll(limitSeconds, TimeUnit.SECONDS);
        if (event == null) throw new AssertionError("nothing told within " + limitSeconds + " s");
        return event;
    }

    /** The next event other than `repeated`, which each try may tell again. */
    public String nextBut(String repeated) throws InterruptedException {
        String event;
        while ((event = next()).equals(repeated)) {
            // told again at the next try
        }
        return event;
    }

    /** The next event told already, or null. */
    public String poll() {
        return events.poll();
    }

    public void assertNothingMore() {
        assertEquals(null, events.poll(), "told nothing more");
    }

    /** The next count bytes delivered, with anything delivered before them; fails after the limit. */
    public synchronized String data(int count) throws InterruptedException {
        final long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(limitSeconds);
        while (received.size() < count && System.nanoTime() < deadline) {
            wait(Math.max(1, (deadline - System.nanoTime()) / 1_000_000));
        }
        final String text = received.toString(StandardCharsets.US_ASCII);
        received.reset();
        return text;
    }
}
