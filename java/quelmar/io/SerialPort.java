package quelmar.io;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.atomic.AtomicInteger;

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
 * ({@link #setTimeouts}) follow Windows' COMMTIMEOUTS rules, the same for every kind of port.
 *
 * <p><b>Threads.</b> One thread reading and one thread writing at once are supported, and
 * {@code close()} from any thread. Reads that several threads start at once are made one after the
 * other, and so are writes.
 *
 * <p><b>Failures</b> throw {@link SerialPortException} with the platform's code and text. A
 * timeout is a result (a count below the one asked for), not a failure, except on the streams,
 * whose contract leaves no other way ({@link SerialPortTimeoutException}). Once the device is gone
 * every call throws {@code DEVICE_GONE} at once. After {@code close()} every call throws
 * {@code PORT_CLOSED} and makes no call on the closed device.
 *
 * <p><b>Kinds of port.</b> This class holds what every port shares; a kind of port (the local one
 * over the natives, a network port) implements only the protected primitives, which this class
 * calls with their arguments checked, only while the port is open, never after {@link #release}.
 */
public abstract class SerialPort implements AutoCloseable {
    /** The longest one wait of a blocking call lasts, in milliseconds; see "Waiting". */
    public static final int SLICE_MILLIS = 50;
    // How long close() waits for the calls in progress, a slice each, before closing anyway.
    private static final long CLOSE_WAIT_MILLIS = 4L * SLICE_MILLIS;
    private static final int LISTENER_BUFFER = 8192;
    private static final long NANOS_PER_MILLI = 1_000_000;

    private final String name;
    private final Object state = new Object();
    // Held for a whole read, and for a whole write, so that each has the port's timeouts to itself.
    private final Object reading = new Object();
    private final Object writing = new Object();
    // Set under state; a call counts itself in before it looks, and close() sets it before it
    // counts the calls, so that one of the two always sees the other.
    private volatile boolean closed;
    private final AtomicInteger callsInProgress = new AtomicInteger();
    // Guarded by state.
    private boolean released;  // release() has returned
    private Thread listener;
    private volatile SerialPortException gone;
    private volatile Timeouts timeouts = Timeouts.blocking();
    private final InputStream input = new PortInputStream();
    private final OutputStream output = new PortOutputStream();

    /** @param name the port's name as the user gave it */
    protected SerialPort(String name) {
        if (name == null) throw new NullPointerException("name");
        this.name = name;
    }

    /**
     * Opens a port by the name the user knows: {@code /dev/ttyUSB0}, {@code /dev/serial/by-id/...};
     * on Windows {@code COM3} (any number) or {@code \\.\COM3}. A port on another machine, served
     * over RFC 2217 (by ser2net, for one): {@code rfc2217://host:port}, or
     * {@code rfc2217s://host:port[?trust=file]} inside TLS.
     *
     * @throws SerialPortException {@code NO_SUCH_PORT}, {@code PORT_BUSY} (open already, in this
     *     program too, or no permission), or {@code FAILED} (no serial port)
     */
    public static SerialPort open(String name) throws SerialPortException {
        if (name == null) throw new NullPointerException("name");
        if (NetworkSerialPort.isNetworkName(name)) return NetworkSerialPort.openUrl(name);
        return NativeSerialPort.openDevice(name);
    }

    /**
     * The serial ports of this machine, sorted by name: on Linux the ttys that have a device
     * behind them, with their USB details and by-id names; on Windows the registry's serial-comm
     * map. Empty when the system offers no such list; never throws.
     */
    public static List<SerialPortInfo> list() {
        return PortListing.list();
    }

    /** The name as the user gave it. */
    public final String name() {
        return name;
    }

    public final boolean isOpen() {
        return !closed;
    }

    /** The line settings, read back from the port. */
    public final LineSettings settings() throws SerialPortException {
        return call(this::readSettings);
    }

    /** Applies line settings; the port keeps its previous ones when it refuses them. */
    public final void configure(LineSettings settings) throws SerialPortException {
        if (settings == null) throw new NullPointerException("settings");
        run(() -> applySettings(settings));
    }

    /** The timeouts that reads and writes follow; {@link Timeouts#blocking()} at first. */
    public final Timeouts timeouts() {
        return timeouts;
    }

    /** Sets the timeouts of the reads and writes that start afterwards. */
    public final void setTimeouts(Timeouts timeouts) {
        if (timeouts == null) throw new NullPointerException("timeouts");
        this.timeouts = timeouts;
    }

    /**
     * Reads into {@code buffer[offset, offset + length)} as the timeouts say.
     *
     * @return the count read, 0 when the timeouts ran out with nothing; never -1
     * @throws NullPointerException for no array, before anything else, as {@link InputStream#read(byte[], int, int)}
     * @throws IndexOutOfBoundsException for a range outside the array, before anything else
     */
    public final int read(byte[] buffer, int offset, int length) throws SerialPortException {
        checkRange(buffer, offset, length);
        return readAsPlanned(ReadPlan.of(timeouts, length), buffer, offset, length);
    }

    public final int read(byte[] buffer) throws SerialPortException {
        return read(buffer, 0, buffer.length);
    }

    /**
     * Writes {@code data[offset, offset + length)} as the write timeouts say.
     *
     * @return the count written: fewer than length only when the write timeout ran out
     * @throws NullPointerException for no array, before anything else, as {@link OutputStream#write(byte[], int, int)}
     * @throws IndexOutOfBoundsException for a range outside the array, before anything else
     */
    public final int write(byte[] data, int offset, int length) throws SerialPortException {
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
                final int at = offset + done;
                final int rest = length - done;
                done += call(() -> writeSome(data, at, rest, (int) wait));
            } while (done < length);
            return done;
        }
    }

    public final int write(byte[] data) throws SerialPortException {
        return write(data, 0, data.length);
    }

    /** Bytes that can be read now without waiting; 0 where a kind of port cannot know. */
    public final int available() throws SerialPortException {
        return call(this::bytesAvailable);
    }

    /** Waits until everything written has been sent; flow control may hold it up. */
    public final void drain() throws SerialPortException {
        run(this::drainOutput);
    }

    /** Discards what is buffered: received and not read, written and not sent, or both. */
    public final void purge(Purge... what) throws SerialPortException {
        if (what.length == 0) throw new IllegalArgumentException("nothing to purge");
        final Set<Purge> purged = EnumSet.copyOf(Arrays.asList(what));
        run(() -> discard(purged));
    }

    public final void setDtr(boolean on) throws SerialPortException {
        run(() -> applyDtr(on));
    }

    public final void setRts(boolean on) throws SerialPortException {
        run(() -> applyRts(on));
    }

    /** Holds the line in the break state, or ends it. */
    public final void setBreak(boolean on) throws SerialPortException {
        run(() -> applyBreak(on));
    }

    public final ModemStatus modemStatus() throws SerialPortException {
        return call(this::readModemStatus);
    }

    /**
     * The port as a stream, one for the port. A read blocks until at least one byte is there (under
     * {@link Timeouts#blocking()}, for as long as it takes; under the other timeouts as they say,
     * throwing {@link SerialPortTimeoutException} when they end it with nothing) and returns -1 only
     * at the end of the stream: the port was closed or the device went away. {@code available()}
     * is the port's. Closing the stream closes the port.
     */
    public final InputStream getInputStream() {
        return input;
    }

    /**
     * The port as a stream, one for the port. A write sends every byte or throws; when the write
     * timeout ends it first, {@link SerialPortTimeoutException} tells how many went out. There is
     * no buffer to flush; {@link #drain()} waits until the bytes are sent. Closing the stream
     * closes the port.
     */
    public final OutputStream getOutputStream() {
        return output;
    }

    /**
     * Delivers received bytes to the listener on one daemon thread of the port, until
     * {@link #close()}; a failure is delivered once, and the thread stops. Do not read the port
     * while a listener is set.
     *
     * @throws IllegalStateException when a listener is set already or the port is closed
     */
    public final void onData(DataListener listener) {
        if (listener == null) throw new NullPointerException("listener");
        synchronized (state) {
            if (closed) throw new IllegalStateException(name + ": port closed");
            if (this.listener != null) throw new IllegalStateException(name + ": a listener is set already");
            this.listener = new Thread(() -> listen(listener), "serovix listener " + name);
            this.listener.setDaemon(true);
            this.listener.start();
        }
    }

    /**
     * Closes the port, from any thread; calls blocked on it end within one slice. Closing again
     * does nothing more: it returns once the first close has given the device back, so that the
     * port can be opened again right after any close() returned.
     */
    @Override
    public final void close() {
        final Thread listening;
        synchronized (state) {
            if (closed) {
                awaitReleased();
                return;
            }
            closed = true;
            awaitCallsInProgress();
            listening = listener;
        }
        try {
            release();
        } finally {
            synchronized (state) {
                released = true;
                state.notifyAll();
            }
        }
        if (listening != null && listening != Thread.currentThread()) {
            try {
                listening.join(CLOSE_WAIT_MILLIS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    /** "SerialPort[/dev/ttyUSB0 115200 8N1]", or "SerialPort[/dev/ttyUSB0 closed]". */
    @Override
    public String toString() {
        if (!isOpen()) return "SerialPort[" + name + " closed]";
        try {
            return "SerialPort[" + name + " " + settings() + "]";
        } catch (SerialPortException e) {
            return "SerialPort[" + name + " " + e.kind() + "]";
        }
    }

    // ---- what a kind of port provides ----

    /**
     * Waits at most {@code waitMillis} (0: does not wait) for at least one byte, and returns what
     * is there, up to length; 0 when nothing came. Length is at least 1.
     */
    protected abstract int readSome(byte[] buffer, int offset, int length, int waitMillis)
            throws SerialPortException;

    /**
     * Writes what can go within {@code waitMillis} (0: what goes at once) and returns the count
     * taken. Length is at least 1.
     */
    protected abstract int writeSome(byte[] data, int offset, int length, int waitMillis)
            throws SerialPortException;

    protected abstract LineSettings readSettings() throws SerialPortException;

    protected abstract void applySettings(LineSettings settings) throws SerialPortException;

    protected abstract int bytesAvailable() throws SerialPortException;

    protected abstract void drainOutput() throws SerialPortException;

    /** @param what not empty */
    protected abstract void discard(Set<Purge> what) throws SerialPortException;

    protected abstract void applyDtr(boolean on) throws SerialPortException;

    protected abstract void applyRts(boolean on) throws SerialPortException;

    protected abstract void applyBreak(boolean on) throws SerialPortException;

    protected abstract ModemStatus readModemStatus() throws SerialPortException;

    /**
     * Gives the device back; called once by {@link #close()}, when the calls in progress have
     * ended. A call that outlasts a few slices (a drain that flow control holds up) is not waited
     * for: release must then end it, or let it fail, without touching a device given back.
     */
    protected abstract void release();

    // ---- the rest is shared by every kind of port ----

    /** A primitive, made while the port is open. */
    private interface Primitive<T> {
        T call() throws SerialPortException;
    }

    private interface Action {
        void run() throws SerialPortException;
    }

    private void run(Action action) throws SerialPortException {
        call(() -> {
            action.run();
            return null;
        });
    }

    private <T> T call(Primitive<T> primitive) throws SerialPortException {
        enter();
        try {
            return primitive.call();
        } catch (SerialPortException e) {
            if (e.kind() == SerialPortException.Kind.DEVICE_GONE) gone = e;
            // A call that close() ended, where the system ends calls at close.
            if (!isOpen()) throw closedException();
            throw e;
        } finally {
            leave();
        }
    }

    private void enter() throws SerialPortException {
        callsInProgress.incrementAndGet();
        final SerialPortException failure = gone;
        if (closed || failure != null) {
            leave();
            throw closed ? closedException() : new SerialPortException(failure);
        }
    }

    private void leave() {
        // Only a close waits for the count to fall to 0, and it sets closed first.
        if (callsInProgress.decrementAndGet() == 0 && closed) {
            synchronized (state) {
                state.notifyAll();
            }
        }
    }

    // Called holding state.
    private void awaitCallsInProgress() {
        final long deadline = System.nanoTime() + CLOSE_WAIT_MILLIS * NANOS_PER_MILLI;
        boolean interrupted = false;
        long left;
        while (callsInProgress.get() > 0 && (left = deadline - System.nanoTime()) > 0) {
            try {
                state.wait(Math.max(1, left / NANOS_PER_MILLI));
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
    }

    // Called holding state, by a close() that came second.
    private void awaitReleased() {
        boolean interrupted = false;
        while (!released) {
            try {
                state.wait();
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
    }

    private SerialPortException closedException() {
        return new SerialPortException(name, SerialPortException.Kind.PORT_CLOSED, 0, null);
    }

    /** A read as the plan says, in slices. */
    private int readAsPlanned(ReadPlan plan, byte[] buffer, int offset, int length)
            throws SerialPortException {
        if (length == 0) {
            run(() -> {});
            return 0;
        }
        synchronized (reading) {
            return readInSlices(plan, buffer, offset, length);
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
            final int at = offset + got;
            final int rest = length - got;
            final int count;
            try {
                count = call(() -> readSome(buffer, at, rest, (int) wait));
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

    private static void checkRange(byte[] array, int offset, int length) {
        if (array == null) throw new NullPointerException("array");
        if (offset < 0 || length < 0 || length > array.length - offset) {
            throw new IndexOutOfBoundsException("offset " + offset + ", length " + length
                    + ", array length " + array.length);
        }
    }

    private void listen(DataListener listener) {
        final byte[] buffer = new byte[LISTENER_BUFFER];
        try {
            while (true) {
                final int count = readAsPlanned(ReadPlan.FIRST_BYTES, buffer, 0, buffer.length);
                listener.received(Arrays.copyOf(buffer, count));
            }
        } catch (SerialPortException e) {
            if (e.kind() != SerialPortException.Kind.PORT_CLOSED) listener.failed(e);
        }
    }

    private static boolean isEndOfStream(SerialPortException e) {
        return e.kind() == SerialPortException.Kind.PORT_CLOSED
                || e.kind() == SerialPortException.Kind.DEVICE_GONE;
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
                if (isEndOfStream(e)) return -1;
                throw e;
            }
            if (count == 0) {
                throw new SerialPortTimeoutException(name + ": nothing read (" + reading + ")", 0);
            }
            return count;
        }

        @Override
        public int available() throws IOException {
            try {
                return SerialPort.this.available();
            } catch (SerialPortException e) {
                if (isEndOfStream(e)) return 0;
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
