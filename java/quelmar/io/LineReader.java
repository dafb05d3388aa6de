package quelmar.io;

import java.io.Closeable;
import java.nio.charset.Charset;

/**
 * Lines, or any frames, as text: a {@link FramedReader} whose frames are decoded in a charset
 * ({@link FramedReader#lines}). Unlike a {@link java.io.BufferedReader} over the port's stream, it
 * loses nothing when a call's time runs out: a line begun stays held, and the next call returns it
 * whole.
 *
 * <pre>{@code
 * try (LineReader lines = port.frames(Framing.lines()).lines(StandardCharsets.US_ASCII)) {
 *     port.write("MEAS?\n".getBytes(StandardCharsets.US_ASCII));
 *     String reply = lines.next(1000);      // null: no whole line within 1 s
 * }
 * }</pre>
 */
public final class LineReader implements Closeable {
    private final FramedReader frames;
    private final Charset charset;

    LineReader(FramedReader frames, Charset charset) {
        this.frames = frames;
        this.charset = charset;
    }

    /**
     * The next whole line, as {@link FramedReader#next} says.
     *
     * @param timeoutMillis how long to wait, 0 or more
     * @return the line without its ending (unless the framing keeps it), decoded; null when no
     *     line was whole in time, or once closed
     * @throws IllegalArgumentException when timeoutMillis is below 0
     * @throws FrameTooLongException as {@link FramedReader#next}
     * @throws SerialPortException as {@link FramedReader#next}
     */
    public String next(int timeoutMillis) throws SerialPortException, FrameTooLongException {
        final byte[] line = frames.next(timeoutMillis);
        return line == null ? null : new String(line, charset);
    }

    /**
     * The framed reader under these lines.
     *
     * @return the reader whose frames these are
     */
    public FramedReader frames() {
        return frames;
    }

    /** Closes the framed reader under it: {@link FramedReader#close()}. */
    @Override
    public void close() {
        frames.close();
    }
}
