package quelmar.io;

import java.io.Closeable;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;
import java.util.Optional;
import java.util.Set;

/**
 * A serial port, open from {@link #open} until {@link #close}: what programs hold. Use it with
 * try-with-resources:
 *
 * <pre>{@code
 * try (SerialPort port = SerialPort.open("/dev/ttyUSB0")) {
 *     port.configure(LineSettings.parse("115200 8N1"));
 *     port.setTimeouts(Timeouts.firstByteOrMillis(500));
 *     port.write(request);
 *     int count = port.read(reply);   // 0 when nothing came within 500 ms
 * }
 * }</pre>
 *
 * <p><b>Waiting.</b> Every wait is made of slices of at most {@link #SLICE_MILLIS} ms: a read that
 * may wait long is a loop of "first byte or one slice" reads, a write a loop of writes that wait at
 * most one slice each, timed on a monotonic clock. On Windows a port runs one call at a time, so
 * this is what bounds how long one thread holds up another: on every system, {@link #close} from
 * another thread ends a blocked read within one slice (it then throws {@code PORT_CLOSED}, and a
 * stream read returns -1), and a write is held up by a read for at most one slice. The timeouts
 * ({@link #setTimeouts}) follow Windows' COMMTIMEOUTS rules, the same for every kind of port. A
 * blocked read or write ignores {@link Thread#interrupt()}, as a socket's does: {@code close()}
 * is what ends it.
 *
 * <p><b>Closing.</b> A port is the program's to close. One dropped without {@code close()} is
 * closed once the garbage collector finds it unreachable, as a file is, its listener's thread
 * ended; until then its device stays busy, and when that happens is up to the collector: a
 * program that relies on it has a bug. A listener that refers to its port keeps it reachable.
 *
 * <p><b>Threads.</b> One thread reading and one thread writing at once are supported, and
 * {@code close()} from any thread. Reads that several threads start at once are made one after the
 * other, and so are writes. While a listener is set ({@link #onData}), the port's reads are its;
 * while a framed reader is open ({@link #frames}), the reader's.
 *
 * <p><b>Failures</b> throw {@link SerialPortException} with the platform's code and text. A
 * timeout is a result (a count below the one asked for), not a failure, except on the streams,
 * whose contract leaves no other way ({@link SerialPortTimeoutException}). Once the device is gone
 * every call throws {@code DEVICE_GONE} at once, the streams' too, as a socket's do after a reset.
 * After {@code close()} every call throws {@code PORT_CLOSED} and makes no call on the closed
 * device; the input stream is then at its end.
 *
 * <p><b>Control lines.</b> DTR and RTS stay as {@link #setDtr} and {@link #setRts} last set them,
 * across {@link #configure} too; until then they are as open left them: raised, on Linux and with
 * Windows' usual drivers.
 */
public final class SerialPort implements Closeable {
    /** The longest one wait of a blocking call lasts, in milliseconds; see "Waiting". */
    public static final int SLICE_MILLIS = 50;
    /**
     * How often the lines of a port with a line listener are read, in milliseconds; see
     * {@link #onLineChange}.
     */
    public static final int LINE_POLL_MILLIS = 8;
    private static final long NANOS_PER_MILLI = 1_000_000;

    private final String name;
    private final PortDevice device;
    // The gate of the calls, the close and the listener, apart from this object (see DroppedPorts).
    private final OpenDevice open;
    private final Object writing = new Object();
    // Held while the settings or a control line change, so that the lines set again after a
    // configure are those the user set last.
    private final Object lines = new Object();
    private volatile Timeouts timeouts = Timeouts.blocking();
    // The levels the user last asked for; guarded by lines.
    private boolean dtr = true;
    private boolean rts = true;
    // The settings last configured or read back, for toString; null until then.
    private volatile LineSettings knownSettings;
    private final InputStream input = new PortInputStream();
    private final OutputStream output = new PortOutputStream();

    SerialPort(String name, PortDevice device) {
        if (name == null) throw new NullPointerException("name");
        if (device == null) throw new NullPointerException("device");
        this.name = name;
        this.device = device;
        this.open = new OpenDevice(name, device);
        DroppedPorts.watch(this, open);
    }

    /**
     * Opens a port by the name the user knows: {@code /dev/ttyUSB0}, {@code /dev/serial/by-id/...};
     * on Windows {@code COM3} (any number) or {@code \\.\COM3}. A port on another machine, served
     * over RFC 2217 (by ser2net, for one): {@code rfc2217://host:port}, or
     * {@code rfc2217s://host:port[?trust=file]} inside TLS. The port starts with DTR and RTS high,
     * with {@link Timeouts#blocking()}, and with the line settings the system had for it.
     *
     * @param name the port's name, as above
     * @return the open port, which the caller closes
     * @throws NullPointerException when name is null
     * @throws SerialPortException {@code NO_SUCH_PORT} (no such device, host or server),
     *     {@code PORT_BUSY} (open already, in this program too; on Linux the message names the
     *     processes that hold it where this user may see them, "held by pid 4242 (minicom)"; on
     *     Windows also no permission), {@code NO_PERMISSION} (a device node this user may not
     *     read and write, on Linux; the message says what to do), {@code NOT_SUPPORTED} (a server
     *     that serves no RFC 2217 port), {@code TIMED_OUT} (a server that does not answer), or
     *     {@code FAILED} (no serial port: "not a serial port: a directory", a regular file or a
     *     device of another kind; or another failure); the code is the platform's in each case
     */
    public static SerialPort open(String name) throws SerialPortException {
        if (name == null) throw new NullPointerException("name");
        if (NetworkSerialPort.isNetworkName(name)) {
            return new SerialPort(name, NetworkSerialPort.openUrl(name));
        }
        return new SerialPort(name, NativeSerialPort.openDevice(name));
    }

    /**
     * The serial ports of this machine, sorted by name: on Linux the ttys that have a device
     * behind them, with their USB details and by-id names; on Windows the registry's serial-comm
     * map. Never throws.
     *
     * @return the ports found; empty when the system offers no such list
     */
    public static List<SerialPortInfo> list() {
        return PortListing.list();
    }

    /**
     * The port's name.
     *
     * @return the name as the user gave it to {@link #open}
     */
    public String name() {
        return name;
    }

    /**
     * Whether the port is still open; a port whose device went away is open until closed.
     *
     * @return false once {@link #close} has begun
     */
    public boolean isOpen() {
        return open.isOpen();
    }

    /**
     * The line settings, read back from the port.
     *
     * @return the settings the port has now; their flow control is {@link FlowControl#NONE} once
     *     this port switched handshaking off, else {@link FlowControl#SYSTEM}
     * @throws SerialPortException {@code PORT_CLOSED}, {@code DEVICE_GONE}, {@code TIMED_OUT} (a
     *     server that does not answer), or {@code FAILED} with the system's code
     */
    public LineSettings settings() throws SerialPortException {
        final LineSettings settings = call(device::readSettings);
        knownSettings = settings;
        return settings;
    }

    /**
     * Applies line settings; the port keeps its previous ones when it refuses them. DTR and RTS
     * stay as the user last set them (high after open): the first configure with
     * {@link FlowControl#NONE} switches handshaking off, which on some systems and drivers lowers
     * both lines, and this port then raises them again at once, so that they may pulse low for a
     * moment. Later configures leave handshaking, and the lines, alone.
     *
     * @param settings the settings to apply
     * @throws NullPointerException when settings is null
     * @throws SerialPortException {@code INVALID_SETTING} when the port refuses a setting (a
     *     pseudo-terminal takes only 8 data bits and no parity), {@code PORT_CLOSED},
     *     {@code DEVICE_GONE}, {@code TIMED_OUT} (a server that does not answer), or
     *     {@code FAILED} with the system's code
     */
    public void configure(LineSettings settings) throws SerialPortException {
        if (settings == null) throw new NullPointerException("settings");
        run(() -> {
            synchronized (lines) {
                final boolean linesMayHaveDropped = device.applySettings(settings);
                knownSettings = settings;
                if (linesMayHaveDropped) restoreLines();
            }
        });
    }

    /**
     * The timeouts that reads and writes follow.
     *
     * @return the timeouts last set; {@link Timeouts#blocking()} at first
     */
    public Timeouts timeouts() {
        return timeouts;
    }

    /**
     * Sets the timeouts of the reads and writes that start afterwards; makes no call on the device.
     *
     * @param timeouts the timeouts to follow
     * @throws NullPointerException when timeouts is null
     */
    public void setTimeouts(Timeouts timeouts) {
        if (timeouts == null) throw new NullPointerException("timeouts");
        this.timeouts = timeouts;
    }

    /**
     * Reads into {@code buffer[offset, offset + length)} as the timeouts say. A read that waits
     * ignores {@link Thread#interrupt()}; {@link #close()} from another thread ends it.
     *
     * @param buffer where the bytes go
     * @param offset where in buffer the first byte goes
     * @param length the most bytes to read
     * @return the count read, 0 when the timeouts ran out with nothing; never -1
     * @throws NullPointerException for no array, before anything else, as {@link InputStream#read(byte[], int, int)}
     * @throws IndexOutOfBoundsException for a range outside the array, before anything else
     * @throws IllegalStateException while a listener is set ({@link #onData}), unless called on
     *     the listener's own thread, or while a framed reader is open ({@link #frames})
     * @throws SerialPortException {@code PORT_CLOSED} (also when {@code close()} ends the read),
     *     {@code DEVICE_GONE}, or another failure with the system's code; bytes read before a
     *     failure are returned, and the failure shows on the next call
     */
    public int read(byte[] buffer, int offset, int length) throws SerialPortException {
        checkRange(buffer, offset, length);
        return readAsPlanned(ReadPlan.of(timeouts, length), buffer, offset, length);
    }

    /**
     * Reads into the whole of {@code buffer} as the timeouts say: {@code read(buffer, 0,
     * buffer.length)}.
     *
     * @param buffer where the bytes go
     * @return the count read, 0 when the timeouts ran out with nothing; never -1
     * @throws NullPointerException when buffer is null
     * @throws IllegalStateException while a listener is set, as {@link #read(byte[], int, int)}
     * @throws SerialPortException as {@link #read(byte[], int, int)}
     */
    public int read(byte[] buffer) throws SerialPortException {
        return read(buffer, 0, buffer.length);
    }

    /**
     * Writes {@code data[offset, offset + length)} as the write timeouts say. A write that waits
     * ignores {@link Thread#interrupt()}; {@link #close()} from another thread ends it.
     *
     * @param data the bytes to write
     * @param offset where in data the first byte is
     * @param length the count of bytes to write
     * @return the count written: fewer than length only when the write timeout ran out
     * @throws NullPointerException for no array, before anything else, as {@link OutputStream#write(byte[], int, int)}
     * @throws IndexOutOfBoundsException for a range outside the array, before anything else
     * @throws SerialPortException {@code PORT_CLOSED} (also when {@code close()} ends the write),
     *     {@code DEVICE_GONE}, or another failure with the system's code
     */
    public int write(byte[] data, int offset, int length) throws SerialPortException {
        checkRange(data, offset, length);
        if (length == 0) {
            run(() -> {});
            return 0;
        }
        final long total = writeTotalMillis(timeouts, length);
        synchronized (writing) {
            final long start = startOf(total);
            int done = 0;
            boolean first = true;
            do {
                final long wait = waitMillis(first, start, total, ReadPlan.NONE, false, 0);
                if (wait < 0) break;
                first = false;
                done += open.writeSome(data, offset + done, length - done, (int) wait);
            } while (done < length);
            return done;
        }
    }

    /**
     * Writes the whole of {@code data} as the write timeouts say: {@code write(data, 0,
     * data.length)}.
     *
     * @param data the bytes to write
     * @return the count written: fewer than {@code data.length} only when the write timeout ran out
     * @throws NullPointerException when data is null
     * @throws SerialPortException as {@link #write(byte[], int, int)}
     */
    public int write(byte[] data) throws SerialPortException {
        return write(data, 0, data.length);
    }

    /**
     * The bytes that can be read now without waiting. When none were counted yet, it reads
     * what has arrived without waiting (at most {@value ReadAhead#LOOK_AHEAD} bytes) into a
     * buffer of the port's own, which the next reads take first, in order, whichever way they
     * read (the port's reads, its stream, a listener, a framed reader); so every byte it
     * counted is the next one read. While a listener or a framed reader holds the reads, it
     * counts only what it read ahead before, and so while a read waits on another thread, which
     * takes what comes.
     *
     * @return their count: 0 when nothing is there; for a network port, with those that have
     *     arrived from the server
     * @throws SerialPortException {@code PORT_CLOSED}, {@code DEVICE_GONE}, or another failure
     */
    public int available() throws SerialPortException {
        return open.available();
    }

    /**
     * Waits until everything written has been sent; flow control may hold it up. A network port
     * waits until TCP has taken the bytes on their way to the server, at the device's pace however
     * slow, for as long as the connection lasts: a link found cut ends it with {@code DEVICE_GONE}, and only a
     * server that keeps the flow suspended (FLOWCONTROL-SUSPEND) for 5 s ends it with
     * {@code TIMED_OUT}.
     *
     * @throws SerialPortException {@code PORT_CLOSED}, {@code DEVICE_GONE}, {@code TIMED_OUT}, or
     *     another failure with the system's code
     */
    public void drain() throws SerialPortException {
        // In slices, as every wait, so that a close ends it within one.
        while (!call(() -> device.drainOutput(SLICE_MILLIS))) {
            // not sent yet
        }
    }

    /**
     * Discards what is buffered: received and not read, written and not sent, or both.
     *
     * @param what {@link Purge#INPUT}, {@link Purge#OUTPUT}, or both
     * @throws IllegalArgumentException when nothing is named
     * @throws NullPointerException when what, or one of its elements, is null
     * @throws SerialPortException {@code PORT_CLOSED}, {@code DEVICE_GONE}, or another failure
     *     with the system's code
     */
    public void purge(Purge... what) throws SerialPortException {
        if (what.length == 0) throw new IllegalArgumentException("nothing to purge");
        final Set<Purge> purged = EnumSet.copyOf(Arrays.asList(what));
        run(() -> {
            device.discard(purged);
            if (purged.contains(Purge.INPUT)) open.discardReadAhead();
        });
    }

    /**
     * Raises or lowers DTR (data terminal ready); it stays so across {@link #configure}.
     *
     * @param on true to raise the line, false to lower it
     * @throws SerialPortException {@code NOT_SUPPORTED} for a device without the line (a
     *     pseudo-terminal has none), {@code INVALID_SETTING} while the system's handshaking drives
     *     the line, {@code TIMED_OUT} (a server that does not answer), {@code PORT_CLOSED},
     *     {@code DEVICE_GONE}, or another failure with the system's code
     */
    public void setDtr(boolean on) throws SerialPortException {
        run(() -> {
            synchronized (lines) {
                device.applyDtr(on);
                dtr = on;
            }
        });
    }

    /**
     * Raises or lowers RTS (request to send); it stays so across {@link #configure}.
     *
     * @param on true to raise the line, false to lower it
     * @throws SerialPortException as {@link #setDtr}, for RTS
     */
    public void setRts(boolean on) throws SerialPortException {
        run(() -> {
            synchronized (lines) {
                device.applyRts(on);
                rts = on;
            }
        });
    }

    /**
     * Holds the line in the break state, or ends it.
     *
     * @param on true to start the break, false to end it
     * @throws SerialPortException {@code NOT_SUPPORTED} for a device that cannot send a break,
     *     {@code TIMED_OUT} (a server that does not answer), {@code PORT_CLOSED},
     *     {@code DEVICE_GONE}, or another failure with the system's code
     */
    public void setBreak(boolean on) throws SerialPortException {
        run(() -> device.applyBreak(on));
    }

    /**
     * The modem lines the device reports: CTS, DSR, RI and CD.
     *
     * @return their state now; for a network port, as the server last reported them (soon after
     *     the open, once it has first reported them, waiting up to 2 s after the open for that)
     * @throws SerialPortException {@code NOT_SUPPORTED} for a device without them (a
     *     pseudo-terminal), {@code PORT_CLOSED}, {@code DEVICE_GONE}, or another failure with the
     *     system's code
     */
    public ModemStatus modemStatus() throws SerialPortException {
        return call(device::readModemStatus);
    }

    /**
     * The port as a stream, one for the port. A read blocks until at least one byte is there (under
     * {@link Timeouts#blocking()}, for as long as it takes; under the other timeouts as they say,
     * throwing {@link SerialPortTimeoutException} when they end it with nothing). It returns -1
     * only once the port is closed; a device gone throws {@code DEVICE_GONE}, from
     * {@code available()} too, as a socket's stream does after a reset. {@code available()} is
     * the port's, 0 once closed. A read throws {@link IllegalStateException} while a listener is
     * set or a framed reader is open, as the port's own reads do. A blocked read ignores
     * {@link Thread#interrupt()}, as a socket's stream does; {@link #close()} ends it. Closing the
     * stream closes the port.
     *
     * <p><b>Timeouts and readers that buffer.</b> A {@link java.io.BufferedReader} (or any reader
     * that keeps what it has read in buffers of its own) over this stream <b>loses data</b> when a
     * timeout ends a read: a device sends "12", pauses, then "34\r\n"; the first
     * {@code readLine()} throws {@link SerialPortTimeoutException} and drops the "12" it had
     * read, and the next returns "34". Use a reader of whole frames instead, which keeps a line
     * begun across timeouts: {@code frames(Framing.lines()).lines(charset)} ({@link LineReader}),
     * or keep {@link Timeouts#blocking()} while such a reader reads.
     *
     * @return the port's input stream, the same on every call
     */
    public InputStream getInputStream() {
        return input;
    }

    /**
     * The port as a stream, one for the port. A write sends every byte or throws; when the write
     * timeout ends it first, {@link SerialPortTimeoutException} tells how many went out. There is
     * no buffer to flush; {@link #drain()} waits until the bytes are sent. A blocked write
     * ignores {@link Thread#interrupt()}; {@link #close()} ends it. Closing the stream closes the
     * port.
     *
     * @return the port's output stream, the same on every call
     */
    public OutputStream getOutputStream() {
        return output;
    }

    /**
     * Delivers received bytes to the listener on one daemon thread of the port, until
     * {@link #stopListening()} or {@link #close()}. While it is set, reads of the port from other
     * threads throw {@link IllegalStateException}; the listener's own thread may read. A failure
     * of the port (its device gone, for one) is delivered to {@link DataListener#failed} once, and
     * the thread ends. What the listener throws goes to its thread's uncaught-exception handler
     * (by default printed to {@code System.err}), and delivery goes on.
     *
     * @param listener what receives the bytes
     * @throws NullPointerException when listener is null
     * @throws IllegalStateException when a listener is set already, a framed reader is open
     *     ({@link #frames}), or the port is closed
     * @throws SerialPortException {@code DEVICE_GONE} once a call has found the device gone
     */
    public void onData(DataListener listener) throws SerialPortException {
        if (listener == null) throw new NullPointerException("listener");
        open.listen(listener);
    }

    /**
     * Stops the listener that {@link #onData} set, and returns once its thread has ended, after
     * the bytes it has read are delivered: at once where another thread can end a read in
     * progress (a local port on Linux), else within about one slice. The port can then be read, or
     * a new listener set. Does nothing when no listener is set. Called on the listener's own
     * thread (from {@link DataListener#received}) it returns at once, and the thread ends when
     * the listener returns; when the calling thread is interrupted while it waits, it returns at
     * once with its interrupt status set, and the thread ends on its own.
     */
    public void stopListening() {
        open.stopListening();
    }

    /**
     * Tells the listener of each change of CTS, DSR, RI and CD, and of the port's failure (its
     * device gone, for one), until {@link #stopListeningToLines()} or {@link #close()}. No call
     * of the system waits for a line to change: while line listeners are set, one daemon thread
     * of the process reads the lines of each of their ports every {@link #LINE_POLL_MILLIS} ms
     * and calls the listeners, so that a change is told within about that time, and a pulse
     * shorter than that (a brief ring) may go unseen; the thread ends with the last listener. A
     * network port's lines are those its server last reported. On Windows, where a port runs one
     * call at a time, reading the lines waits for a read in progress, up to one slice. A listener
     * that refers to its port keeps it reachable.
     *
     * @param listener what is told
     * @return the lines as they are now, against which changes are told; empty for a device
     *     without modem lines (a pseudo-terminal), whose failure alone is told
     * @throws NullPointerException when listener is null
     * @throws IllegalStateException when a line listener is set already or the port is closed
     * @throws SerialPortException {@code DEVICE_GONE}, or another failure reading the lines
     */
    public Optional<ModemStatus> onLineChange(LineListener listener) throws SerialPortException {
        if (listener == null) throw new NullPointerException("listener");
        return open.watchLines(listener);
    }

    /**
     * Stops the line listener that {@link #onLineChange} set; once this returns it is told
     * nothing more (called while it is being told, nothing after the change at hand). Does
     * nothing when no line listener is set.
     */
    public void stopListeningToLines() {
        open.stopWatchingLines();
    }

    /**
     * A reader of whole frames: lines, delimited, fixed-length or marked messages, or messages
     * that end at a silence ({@link Framing}). It keeps every byte that is not yet a whole frame
     * across its calls, timeouts included. While it is open the reader has the port's reads: the
     * port's own reads and its stream's throw {@link IllegalStateException}, and so does
     * {@link #onData}; closing it gives them back, with the bytes it held, which the next reads
     * take first.
     *
     * @param framing how the bytes are cut into frames
     * @return the framed reader, which the caller closes
     * @throws NullPointerException when framing is null
     * @throws IllegalStateException when a listener is set, a framed reader is open already, or
     *     the port is closed
     */
    public FramedReader frames(Framing framing) {
        if (framing == null) throw new NullPointerException("framing");
        return FramedReader.holding(this, open, framing);
    }

    /**
     * Closes the port, from any thread; calls blocked on it end within one slice, a listener's
     * thread ends, and a line listener is told nothing more. Closing again does nothing more: it
     * returns once the first close has given the device back, so that the port can be opened
     * again right after any close() returned. Throws nothing: there is nothing left to do about a
     * device that fails to close.
     */
    @Override
    public void close() {
        open.close();
    }

    /**
     * The port in words, from what is known without a call on the device: its name and the
     * settings last configured or read back, "SerialPort[/dev/ttyUSB0 115200 8N1]";
     * "SerialPort[/dev/ttyUSB0]" before any; "SerialPort[/dev/ttyUSB0 device gone]";
     * "SerialPort[/dev/ttyUSB0 closed]".
     *
     * @return the port in words
     */
    @Override
    public String toString() {
        if (!open.isOpen()) return "SerialPort[" + name + " closed]";
        if (open.isGone()) return "SerialPort[" + name + " device gone]";
        final LineSettings settings = knownSettings;
        return "SerialPort[" + name + (settings == null ? "" : " " + settings) + "]";
    }

    /** The settings last configured or read back, else read back now. */
    LineSettings currentSettings() throws SerialPortException {
        final LineSettings settings = knownSettings;
        return settings != null ? settings : settings();
    }

    // ---- calls on the device ----

    private interface Action {
        void run() throws SerialPortException;
    }

    private void run(Action action) throws SerialPortException {
        call(() -> {
            action.run();
            return null;
        });
    }

    private <T> T call(OpenDevice.Primitive<T> primitive) throws SerialPortException {
        return open.call(primitive);
    }

    /** A read as the plan says, in slices. */
    private int readAsPlanned(ReadPlan plan, byte[] buffer, int offset, int length)
            throws SerialPortException {
        checkNotListening();
        if (length == 0) {
            run(() -> {});
            return 0;
        }
        open.reading.lock();
        try {
            return readInSlices(plan, buffer, offset, length);
        } finally {
            open.reading.unlock();
        }
    }

    private int readInSlices(ReadPlan plan, byte[] buffer, int offset, int length)
            throws SerialPortException {
        final long start = startOf(plan.totalMillis);
        long lastByte = 0;
        int got = 0;
        boolean first = true;
        while (true) {
            final long wait = plan.immediate || (first && plan.endsWithBufferedBytes) ? 0
                    : waitMillis(first, start, plan.totalMillis, plan.intervalMillis, got > 0,
                            lastByte);
            if (wait < 0) return got;
            final int count;
            try {
                count = open.readSome(buffer, offset + got, length - got, (int) wait);
            } catch (SerialPortException e) {
                // The bytes already read are the caller's; a lasting failure shows on the next call.
                if (got > 0) return got;
                throw e;
            }
            got += count;
            if (got == length || plan.immediate || (got > 0 && plan.endsWithFirstBytes)
                    || (first && got > 0 && plan.endsWithBufferedBytes)) {
                return got;
            }
            if (count > 0 && plan.intervalMillis != ReadPlan.NONE) lastByte = System.nanoTime();
            first = false;
        }
    }

    // When a call with this total limit starts: the clock is read only for a limit.
    private static long startOf(long totalMillis) {
        return totalMillis == ReadPlan.NONE ? 0 : System.nanoTime();
    }

    /**
     * The wait of the next slice in milliseconds, or -1 when a limit has passed: the total since
     * start, or the interval since the last byte, if there is one. The first slice finds
     * its total untouched, so a call reads the clock again only when it goes on.
     */
    private static long waitMillis(boolean first, long start, long totalMillis, long intervalMillis,
            boolean anyByte, long lastByte) {
        long left = SLICE_MILLIS * NANOS_PER_MILLI;
        if (totalMillis != ReadPlan.NONE) {
            left = Math.min(left, first ? nanos(totalMillis) : remaining(start, totalMillis));
        }
        if (intervalMillis != ReadPlan.NONE && anyByte) {
            left = Math.min(left, remaining(lastByte, intervalMillis));
        }
        if (left <= 0) return -1;
        return (left + NANOS_PER_MILLI - 1) / NANOS_PER_MILLI;
    }

    private static long nanos(long millis) {
        return millis >= Long.MAX_VALUE / NANOS_PER_MILLI ? Long.MAX_VALUE : millis * NANOS_PER_MILLI;
    }

    private static long remaining(long from, long millis) {
        final long total = nanos(millis);
        return total == Long.MAX_VALUE ? total : total - (System.nanoTime() - from);
    }

    private static long writeTotalMillis(Timeouts timeouts, int length) {
        final long multiplier = Timeouts.unsigned(timeouts.writeMultiplier());
        final long constant = Timeouts.unsigned(timeouts.writeConstant());
        if (multiplier == 0 && constant == 0) return ReadPlan.NONE;
        return ReadPlan.totalMillis(multiplier, length, constant);
    }

    static void checkRange(byte[] array, int offset, int length) {
        if (array == null) throw new NullPointerException("array");
        if (offset < 0 || length < 0 || length > array.length - offset) {
            throw new IndexOutOfBoundsException("offset " + offset + ", length " + length
                    + ", array length " + array.length);
        }
    }

    /**
     * A read would wait for the listener's thread, which holds the reads while it waits for bytes: told at
     * once instead. The listener itself may read.
     */
    private void checkNotListening() {
        if (open.readsHeldElsewhere()) throw readsHeldElsewhere();
    }

    private IllegalStateException readsHeldElsewhere() {
        if (open.framedReaderOpen()) {
            return new IllegalStateException(name + ": a framed reader is open (frames), which "
                    + "reads the port; close it first");
        }
        return new IllegalStateException(name + ": a listener is set (onData), which reads "
                + "the port; stopListening() first");
    }

    // Called holding lines, after settings that may have lowered DTR and RTS.
    private void restoreLines() throws SerialPortException {
        keepLine(() -> device.applyDtr(dtr));
        keepLine(() -> device.applyRts(rts));
    }

    // A device without modem lines (a pseudo-terminal) has none to keep.
    private static void keepLine(Action setLine) throws SerialPortException {
        try {
            setLine.run();
        } catch (SerialPortException e) {
            if (e.kind() != SerialPortException.Kind.NOT_SUPPORTED) throw e;
        }
    }

    private static boolean isClosed(SerialPortException e) {
        return e.kind() == SerialPortException.Kind.PORT_CLOSED;
    }

    private final class PortInputStream extends InputStream {
        @Override
        public int read() throws IOException {
            final byte[] one = new byte[1];
            return read(one, 0, 1) < 0 ? -1 : one[0] & 0xFF;
        }

        @Override
        public int read(byte[] buffer, int offset, int length) throws IOException {
            checkRange(buffer, offset, length);
            if (length == 0) return 0;
            final Timeouts reading = timeouts;
            final ReadPlan plan =
                    isBlockingRead(reading) ? ReadPlan.FIRST_BYTES : ReadPlan.of(reading, length);
            final int count;
            try {
                count = readAsPlanned(plan, buffer, offset, length);
            } catch (SerialPortException e) {
                if (isClosed(e)) return -1;
                throw e;
            }
            if (count == 0) {
                final String nothing = name + ": nothing read (" + reading + ")";
                if (plan.immediate) throw new SerialPortTimeoutException.NothingThere(nothing);
                throw new SerialPortTimeoutException(nothing, 0);
            }
            return count;
        }

        @Override
        public int available() throws IOException {
            try {
                return SerialPort.this.available();
            } catch (SerialPortException e) {
                if (isClosed(e)) return 0;
                throw e;
            }
        }

        @Override
        public void close() {
            SerialPort.this.close();
        }
    }

    private static boolean isBlockingRead(Timeouts timeouts) {
        return timeouts.readInterval() == 0 && timeouts.readMultiplier() == 0
                && timeouts.readConstant() == 0;
    }

    private final class PortOutputStream extends OutputStream {
        @Override
        public void write(int value) throws IOException {
            write(new byte[] {(byte) value}, 0, 1);
        }

        @Override
        public void write(byte[] data, int offset, int length) throws IOException {
            final int written = SerialPort.this.write(data, offset, length);
            if (written < length) {
                throw new SerialPortTimeoutException(name + ": " + written + " of " + length
                        + " bytes written (" + timeouts + ")", written);
            }
        }

        @Override
        public void close() {
            SerialPort.this.close();
        }
    }
}
