package quelmar.io;

import java.io.Closeable;
import java.nio.charset.Charset;

/**
 * Whole frames read from a port ({@link SerialPort#frames}): lines, delimited, fixed-length or
 * marked messages, or messages that end at a silence, as its {@link Framing} says. No byte is lost
 * between calls: what comes after a frame, and a frame not yet whole when a call's time runs out,
 * stay here for the next call. While it is open the reader has the port's reads (the port's own
 * reads, its stream and {@link SerialPort#onData} throw {@link IllegalStateException}); closing it
 * gives them back, with the bytes it held, which the port's next reads take first.
 *
 * <pre>{@code
 * try (FramedReader replies = port.frames(Framing.lines())) {
 *     port.write(query);
 *     byte[] reply = replies.next(1000);    // null: no whole line within 1 s
 * }
 * }</pre>
 *
 * <p>Calls from several threads are made one after the other. {@link #close()} from another
 * thread ends a {@link #next} in progress within one slice ({@link SerialPort#SLICE_MILLIS});
 * closing the port ends it with {@code PORT_CLOSED}, and the device going away with
 * {@code DEVICE_GONE}; either way the bytes held stay held. A purge of the port's input
 * ({@link SerialPort#purge}) discards what the system and the port hold, not what this reader
 * holds.
 */
public final class FramedReader implements Closeable {
    // The most one read takes from the device.
    private static final int CHUNK = 64 << 10;
    private static final long NANOS_PER_MILLI = 1_000_000;

    private final SerialPort port;
    private final OpenDevice open;
    private final Framing framing;
    private final FrameSplitter splitter;
    private final byte[] chunk = new byte[CHUNK];
    // What marks this reader to the port's device, which refers to nothing of the port's: a port
    // dropped with its reader open is still collected and closed (see DroppedPorts).
    private final Object holdsReads = new Object();
    private volatile boolean closed;
    private volatile long skipped;

    private FramedReader(SerialPort port, OpenDevice open, Framing framing) {
        this.port = port;
        this.open = open;
        this.framing = framing;
        this.splitter = new FrameSplitter(framing);
    }

    /** A reader that holds the port's reads from now on. */
    static FramedReader holding(SerialPort port, OpenDevice open, Framing framing) {
        final FramedReader reader = new FramedReader(port, open, framing);
        open.holdReads(reader.holdsReads);
        return reader;
    }

    /**
     * The next whole frame. For a delimiter, a fixed length or markers, it waits at most
     * {@code timeoutMillis} in all. For a silence, {@code timeoutMillis} is how long it waits for
     * the frame's first byte: "a reply within T, ended by a gap G"; once a byte has come, it
     * returns when the gap ends the frame (or when the frame passes its maximum length).
     *
     * @param timeoutMillis how long to wait, 0 or more; 0 reads only what is there already
     * @return the frame (its delimiter or markers stripped unless the framing keeps them); null
     *     when no frame was whole in time, or once this reader is closed; what came stays held
     * @throws IllegalArgumentException when timeoutMillis is below 0
     * @throws FrameTooLongException once for a frame longer than {@link Framing#maxLength()},
     *     as soon as it passes the limit: its bytes are dropped through its end, and the next
     *     call goes on with the frame after it
     * @throws SerialPortException {@code PORT_CLOSED} (also when the port's close ends the
     *     wait), {@code DEVICE_GONE}, or another failure with the system's code; the bytes held
     *     stay held
     */
    public byte[] next(int timeoutMillis) throws SerialPortException, FrameTooLongException {
        if (timeoutMillis < 0) throw new IllegalArgumentException("timeout " + timeoutMillis + " ms: below 0");
        synchronized (this) {
            if (closed) return null;
            try {
                final byte[] ready = splitter.next();
                if (ready != null) return ready;
                return framing.kind == Framing.Kind.SILENCE ? nextAtSilence(timeoutMillis)
                        : nextWithin(timeoutMillis);
            } finally {
                // A volatile write costs: only when the count moved.
                final long now = splitter.skipped();
                if (now != skipped) skipped = now;
            }
        }
    }

    /**
     * This reader's frames as text, such as lines, decoded by {@code charset}; the same reader,
     * with the same bytes held.
     *
     * @param charset how the frames' bytes are text; one in which the delimiter's bytes stand
     *     for themselves (ASCII, UTF-8, ISO-8859-1...)
     * @return the line reader
     * @throws NullPointerException when charset is null
     */
    public LineReader lines(Charset charset) {
        if (charset == null) throw new NullPointerException("charset");
        return new LineReader(this, charset);
    }

    /**
     * The framing this reader cuts by.
     *
     * @return the framing it was made with
     */
    public Framing framing() {
        return framing;
    }

    /**
     * The bytes read that belonged to no frame handed over: outside markers, and those of
     * overlong frames.
     *
     * @return their count since this reader was made, as of the last call of {@link #next}
     */
    public long skipped() {
        return skipped;
    }

    /**
     * Gives the port's reads back, with the bytes this reader held (a frame begun, frames not
     * yet taken), which the port's next reads take first; a {@link #next} in progress on another
     * thread returns null within one slice. Closing again does nothing; the port stays open.
     */
    @Override
    public void close() {
        closed = true;
        synchronized (this) {
            open.releaseReads(holdsReads, splitter.takeHeld());
        }
    }

    /**
     * The framed reader in words.
     *
     * @return such as {@code "FramedReader[/dev/ttyUSB0 lines (LF, CRLF or CR), at most 8192 bytes]"}
     */
    @Override
    public String toString() {
        return "FramedReader[" + port.name() + " " + framing + (closed ? " closed" : "") + "]";
    }

    // A delimiter, a fixed length or markers: a frame within the time, or null.
    private byte[] nextWithin(int timeoutMillis) throws SerialPortException, FrameTooLongException {
        final long deadline = System.nanoTime() + timeoutMillis * NANOS_PER_MILLI;
        while (!closed) {
            final int count = readChunk(waitMillis(deadline - System.nanoTime()));
            if (count > 0) {
                splitter.add(chunk, 0, count);
                final byte[] frame = splitter.next();
                if (frame != null) return frame;
            }
            if (System.nanoTime() - deadline >= 0) return null;
        }
        return null;
    }

    // A silence: the first byte within the time, then bytes until the gap.
    private byte[] nextAtSilence(int timeoutMillis) throws SerialPortException, FrameTooLongException {
        final long gap = gapMillis() * NANOS_PER_MILLI;
        final long deadline = System.nanoTime() + timeoutMillis * NANOS_PER_MILLI;
        // A frame left begun by a failure has lost its timing: its gap runs from now.
        boolean begun = splitter.hasPartial();
        long lastByte = System.nanoTime();
        boolean first = true;
        while (!closed) {
            final long left = begun ? lastByte + gap - System.nanoTime() : deadline - System.nanoTime();
            if (left <= 0 && begun) {
                begun = false;
                final byte[] frame = splitter.endAtSilence();
                if (frame != null) return frame;
                continue;  // the end of an overlong frame: wait on for the next
            }
            if (left <= 0 && !first) return null;
            first = false;
            final int count = readChunk(waitMillis(left));
            if (count > 0) {
                lastByte = System.nanoTime();
                begun = true;
                splitter.add(chunk, 0, count);
                splitter.next();  // only checks the length
            }
        }
        return null;
    }

    private long gapMillis() throws SerialPortException {
        final int millis = framing.gapMillis();
        return millis > 0 ? millis : framing.gapMillisAt(port.currentSettings());
    }

    private int readChunk(int waitMillis) throws SerialPortException {
        open.reading.lock();
        try {
            return open.readSome(chunk, 0, chunk.length, waitMillis);
        } finally {
            open.reading.unlock();
        }
    }

    // The wait of one read for this much time left: whole milliseconds rounded up, one slice at most.
    private static int waitMillis(long leftNanos) {
        if (leftNanos <= 0) return 0;
        return (int) Math.min(SerialPort.SLICE_MILLIS, (leftNanos + NANOS_PER_MILLI - 1) / NANOS_PER_MILLI);
    }
}
