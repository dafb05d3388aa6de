package quelmar.io;

import java.io.IOException;

/**
 * A frame grew past its framing's {@link Framing#maxLength()}: its bytes are dropped through the
 * frame's end, and the frames after it come whole. Thrown once for the frame, as soon as it passes
 * the limit; the reader can go on reading.
 */
public final class FrameTooLongException extends IOException {
    private static final long serialVersionUID = 1;

    /** The frame's length when it was found too long. */
    private final int length;
    /** The limit it passed. */
    private final int maxLength;

    FrameTooLongException(Framing framing, int length) {
        super("a frame of at least " + length + " bytes, more than " + framing
                + " allows; dropped through its end");
        this.length = length;
        this.maxLength = framing.maxLength();
    }

    /**
     * How long the frame was known to be when it was found too long.
     *
     * @return its bytes so far, above {@link #maxLength()}
     */
    public int length() {
        return length;
    }

    /**
     * The limit it passed.
     *
     * @return the framing's {@link Framing#maxLength()}
     */
    public int maxLength() {
        return maxLength;
    }
}
