package quelmar.io;

import java.io.Closeable;
import java.util.Collections;
import java.util.List;
import java.util.Objects;
import java.util.Set;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * A port that stays connected to a device that comes and goes: it opens the port when the device
 * is there, applies the line settings and timeouts, discards stale input, tells the program, hands
 * what arrives to the data listener, and when the device goes (unplugged, renumbered) tells the
 * program why and connects again once a device that matches is back, under a new name too.
 *
 * <pre>{@code
 * ConnectedPort meter = ConnectedPort.start(PortMatch.serialNumber("A50285BI"),
 *         LineSettings.parse("115200 8N1"), Timeouts.blocking().withWriteTimeoutMillis(500),
 *         bytes -> handle(bytes),
 *         new ConnectionListener() {
 *             public void connected(SerialPort port) { log("on " + port.name()); }
 *             public void disconnected(SerialPortException cause) { log(cause.getMessage()); }
 *         });
 * meter.write(request);   // DEVICE_GONE at once while disconnected
 * meter.close();
 * }</pre>
 *
 * <p><b>Each connection</b> opens the first matching port in {@link SerialPort#list()}'s order
 * (or the port by name), configures it, sets the timeouts (which a listener's reads do not
 * follow: they apply to writes), and purges its input ({@link Purge#INPUT}): what the driver held
 * was received before the settings were applied, or before this connection, so the data listener
 * sees only bytes that arrived after {@link ConnectionListener#connected} was told; a
 * {@link FramedListener} given as the data listener forgets a frame begun on the connection
 * before, whose end is lost with the device, so that it is never joined to new bytes. DTR and RTS
 * are as open leaves them, raised. Bytes written while the device was away are not kept for it:
 * a write then fails at once with {@code DEVICE_GONE}.
 *
 * <p><b>Noticing.</b> The device's loss is noticed by the listener's read, within a moment of
 * the unplug. Its return is noticed by the process's port watcher (see {@link PortWatch}): on
 * Linux the moment its device node appears. A try that fails (the device busy, or its node not
 * yet given its permissions by udev) is made again after a back-off that starts at
 * {@value #FIRST_RETRY_MILLIS} ms and doubles up to {@value #LONGEST_RETRY_MILLIS} ms, sooner when
 * the watcher sees a change; a connection that lasted {@value #LONGEST_RETRY_MILLIS} ms or more
 * starts the back-off again from the start. A port given by name, which the system may not list
 * (a pseudo-terminal, a network port), is tried at that back-off while it is away.
 *
 * <p><b>Threads.</b> One daemon thread of its own makes the connections and tells the
 * {@link ConnectionListener}; the data listener runs on each connection's port's listener thread,
 * as {@link SerialPort#onData} says; neither's {@link DataListener#failed} is called, the end of a
 * connection being told to the connection listener. {@link #close()} ends both threads.
 */
public final class ConnectedPort implements Closeable {
    /** The first wait after a failed try, in milliseconds. */
    public static final long FIRST_RETRY_MILLIS = 50;
    /** The longest wait between tries, in milliseconds. */
    public static final long LONGEST_RETRY_MILLIS = 2000;
    private static final long NANOS_PER_MILLI = 1_000_000;
    // How long close() waits for the thread, whose calls on the port end within a few slices.
    private static final long CLOSE_WAIT_MILLIS = 10_000;

    // What to connect to: the first matching port, or the port of this name.
    private final PortMatch match;
    private final String name;
    private final LineSettings settings;
    private final Timeouts timeouts;
    private final DataListener data;
    private final ConnectionListener connection;
    private final PortWatcher watcher;
    private final PortWatcher.Observer observer = this::portsChanged;
    // Whether the observer is still the watcher's: it leaves once, from close() or the thread's end.
    private final AtomicBoolean observing = new AtomicBoolean(true);
    private final Thread thread;

    private final Object state = new Object();
    // Guarded by state.
    private boolean closed;
    private List<SerialPortInfo> ports = Collections.emptyList();
    private long portsSeen;  // counts the changes the watcher told
    private SerialPortException ended;  // why the connection in hand ended, once it has
    // The port open now, connected or not yet; the port connected now; each null without.
    private volatile SerialPort held;
    private volatile SerialPort connected;
    private volatile SerialPortException lastCause;

    ConnectedPort(PortWatcher watcher, PortMatch match, String name, LineSettings settings,
            Timeouts timeouts, DataListener data, ConnectionListener connection) {
        this.watcher = watcher;
        this.match = match;
        this.name = name;
        this.settings = Objects.requireNonNull(settings, "settings");
        this.timeouts = Objects.requireNonNull(timeouts, "timeouts");
        this.data = Objects.requireNonNull(data, "data");
        this.connection = Objects.requireNonNull(connection, "connection");
        this.thread = new Thread(this::connectUntilClosed, "serovix connected port " + target());
        thread.setDaemon(true);
        watcher.add(observer);
        thread.start();
    }

    /**
     * Starts keeping a connection to the first port that matches; returns at once, connected or
     * not.
     *
     * @param match which device to connect to
     * @param settings the line settings each connection applies
     * @param timeouts the timeouts each connection sets, which writes follow
     * @param data what receives the bytes of every connection, in order
     * @param connection what is told of each connection and its end
     * @return the connected port, which the caller closes
     * @throws NullPointerException when an argument is null
     */
    public static ConnectedPort start(PortMatch match, LineSettings settings, Timeouts timeouts,
            DataListener data, ConnectionListener connection) {
        return new ConnectedPort(PortWatcher.system(), Objects.requireNonNull(match, "match"), null,
                settings, timeouts, data, connection);
    }

    /**
     * Starts keeping a connection to the port of this name, as {@link SerialPort#open} takes it
     * ({@code /dev/serial/by-id/...}, {@code rfc2217://host:port}), as
     * {@link #start(PortMatch, LineSettings, Timeouts, DataListener, ConnectionListener)} does.
     *
     * @param name the port's name
     * @param settings the line settings each connection applies
     * @param timeouts the timeouts each connection sets, which writes follow
     * @param data what receives the bytes of every connection, in order
     * @param connection what is told of each connection and its end
     * @return the connected port, which the caller closes
     * @throws NullPointerException when an argument is null
     */
    public static ConnectedPort start(String name, LineSettings settings, Timeouts timeouts,
            DataListener data, ConnectionListener connection) {
        return new ConnectedPort(PortWatcher.system(), null, Objects.requireNonNull(name, "name"),
                settings, timeouts, data, connection);
    }

    /**
     * Whether a connection is up now.
     *
     * @return true from {@link ConnectionListener#connected} until the connection ends
     */
    public boolean isConnected() {
        return connected != null;
    }

    /**
     * Writes to the device of the connection in hand, as {@link SerialPort#write(byte[], int, int)}.
     *
     * @param bytes the bytes to write
     * @param offset where in bytes the first one is
     * @param length the count of bytes to write
     * @return the count written: fewer than length only when the write timeout ran out
     * @throws NullPointerException for no array
     * @throws IndexOutOfBoundsException for a range outside the array
     * @throws SerialPortException {@code DEVICE_GONE} at once while no connection is up (its
     *     cause the last connection's end), {@code PORT_CLOSED} after {@link #close()}, or what
     *     the port's write throws
     */
    public int write(byte[] bytes, int offset, int length) throws SerialPortException {
        SerialPort.checkRange(bytes, offset, length);
        final SerialPort port = connected;
        if (port == null) throw notConnected();
        try {
            return port.write(bytes, offset, length);
        } catch (SerialPortException e) {
            // The connection ended under the write, and its port was closed.
            if (e.kind() == SerialPortException.Kind.PORT_CLOSED) throw notConnected();
            throw e;
        }
    }

    /**
     * Writes the whole of {@code bytes}: {@code write(bytes, 0, bytes.length)}.
     *
     * @param bytes the bytes to write
     * @return the count written: fewer than its length only when the write timeout ran out
     * @throws NullPointerException when bytes is null
     * @throws SerialPortException as {@link #write(byte[], int, int)}
     */
    public int write(byte[] bytes) throws SerialPortException {
        return write(bytes, 0, bytes.length);
    }

    /**
     * Ends the connection and the waiting for one, from any thread: the port is closed, the
     * threads have ended (unless called from one of them, which then ends right after) and
     * nothing more is told. Closing again does nothing more.
     */
    @Override
    public void close() {
        // Here, and before the connector's thread can see it closed and end: a close on the
        // watcher's thread (from a port listener) then never waits for that thread while it
        // waits for the watcher to let its observer go.
        stopObserving();
        synchronized (state) {
            closed = true;
            state.notifyAll();
        }
        // Ends a call in progress on it (a configure that a network port's server holds up).
        final SerialPort port = held;
        if (port != null) port.close();
        if (thread == Thread.currentThread()) return;
        try {
            thread.join(CLOSE_WAIT_MILLIS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /**
     * The connected port in words: {@code "ConnectedPort[serial A50285BI on /dev/ttyUSB1]"},
     * {@code "ConnectedPort[serial A50285BI, waiting]"}, {@code "ConnectedPort[serial A50285BI, closed]"}.
     *
     * @return the words
     */
    @Override
    public String toString() {
        final SerialPort port = connected;
        final boolean over;
        synchronized (state) {
            over = closed;
        }
        return "ConnectedPort[" + target() + (over ? ", closed]"
                : port == null ? ", waiting]" : " on " + port.name() + "]");
    }

    private String target() {
        return match != null ? match.toString() : name;
    }

    private SerialPortException notConnected() {
        synchronized (state) {
            if (closed) {
                return new SerialPortException(target(), SerialPortException.Kind.PORT_CLOSED, 0, null);
            }
        }
        final SerialPortException cause = lastCause;
        return new SerialPortException(target(), SerialPortException.Kind.DEVICE_GONE,
                "not connected" + (cause == null ? "" : ": " + cause.getMessage()), cause);
    }

    private void portsChanged(List<SerialPortInfo> now, Set<String> replaced) {
        synchronized (state) {
            ports = now;
            portsSeen++;
            state.notifyAll();
        }
    }

    // ---- the connector's thread ----

    private void connectUntilClosed() {
        try {
            long retryMillis = FIRST_RETRY_MILLIS;
            String portName;
            while ((portName = awaitCandidate()) != null) {
                final long seen = portsSeen();
                final SerialPort port;
                try {
                    port = connect(portName);
                } catch (SerialPortException e) {
                    if (isClosed()) return;
                    if (e.kind() != SerialPortException.Kind.NO_SUCH_PORT) {
                        ListenerCall.tell(() -> connection.connectFailed(e));
                    }
                    if (!pause(retryMillis, seen)) return;
                    retryMillis = Math.min(2 * retryMillis, LONGEST_RETRY_MILLIS);
                    continue;
                }
                final long start = System.nanoTime();
                final SerialPortException cause = awaitEnd();
                connected = null;
                held = null;
                port.close();
                if (cause == null) return;
                lastCause = cause;
                ListenerCall.tell(() -> connection.disconnected(cause));
                final boolean lastedLong =
                        System.nanoTime() - start >= LONGEST_RETRY_MILLIS * NANOS_PER_MILLI;
                retryMillis = lastedLong ? FIRST_RETRY_MILLIS
                        : Math.min(2 * retryMillis, LONGEST_RETRY_MILLIS);
                if (!pause(retryMillis, portsSeen())) return;
            }
        } finally {
            final SerialPort port = held;
            if (port != null) port.close();
            connected = null;
            stopObserving();
        }
    }

    private void stopObserving() {
        if (observing.compareAndSet(true, false)) watcher.remove(observer);
    }

    /** Opens, configures and connects the port; its listener set. */
    private SerialPort connect(String portName) throws SerialPortException {
        final SerialPort port = SerialPort.open(portName);
        held = port;
        try {
            synchronized (state) {
                if (closed) throw new SerialPortException(portName, SerialPortException.Kind.PORT_CLOSED, 0, null);
                ended = null;
            }
            port.configure(settings);
            port.setTimeouts(timeouts);
            port.purge(Purge.INPUT);
            if (data instanceof FramedListener) ((FramedListener) data).takePartial();
            connected = port;
            ListenerCall.tell(() -> connection.connected(port));
        } catch (SerialPortException | RuntimeException e) {
            connected = null;
            held = null;
            port.close();
            throw e;
        }
        listenTo(port);
        return port;
    }

    /**
     * Sets the data listener of the connection just told; when the port refuses it, that is the
     * connection's end, told as such.
     */
    private void listenTo(SerialPort port) {
        SerialPortException refused;
        try {
            port.onData(new Relay(port));
            return;
        } catch (SerialPortException e) {
            refused = e;  // the device found gone meanwhile
        } catch (IllegalStateException e) {
            // The program closed the port, or set a listener, in connected().
            refused = new SerialPortException(port.name(), SerialPortException.Kind.FAILED, e.getMessage(), e);
        }
        synchronized (state) {
            ended = refused;
        }
    }

    /** The name of the port to try next, waiting until there is one; null once closed. */
    private String awaitCandidate() {
        synchronized (state) {
            while (!closed) {
                if (name != null) return name;
                final List<SerialPortInfo> matching = match.in(ports);
                if (!matching.isEmpty()) return matching.get(0).name();
                waitForState(0);
            }
            return null;
        }
    }

    /**
     * Waits the back-off, or until the watcher tells a change after {@code seen}; false once
     * closed.
     */
    private boolean pause(long millis, long seen) {
        final long deadline = System.nanoTime() + millis * NANOS_PER_MILLI;
        synchronized (state) {
            long left;
            while (!closed && portsSeen == seen && (left = deadline - System.nanoTime()) > 0) {
                waitForState(Math.max(1, left / NANOS_PER_MILLI));
            }
            return !closed;
        }
    }

    /** Waits until the connection in hand ends; its cause, or null once closed. */
    private SerialPortException awaitEnd() {
        synchronized (state) {
            while (!closed && ended == null) waitForState(0);
            return closed ? null : ended;
        }
    }

    // Called holding state; nothing interrupts this thread but a program, which close() serves.
    private void waitForState(long millis) {
        try {
            state.wait(millis);
        } catch (InterruptedException e) {
            // close() is the way to end it
        }
    }

    private long portsSeen() {
        synchronized (state) {
            return portsSeen;
        }
    }

    private boolean isClosed() {
        synchronized (state) {
            return closed;
        }
    }

    /** Hands a connection's bytes on, and tells the connector when it fails. */
    private final class Relay implements DataListener {
        private final SerialPort port;

        Relay(SerialPort port) {
            this.port = port;
        }

        @Override
        public void received(byte[] bytes) {
            data.received(bytes);
        }

        @Override
        public void failed(SerialPortException failure) {
            synchronized (state) {
                if (held == port) {
                    ended = failure;
                    state.notifyAll();
                }
            }
        }
    }
}
