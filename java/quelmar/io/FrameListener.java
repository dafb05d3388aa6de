package quelmar.io;

/**
 * Receives whole frames, in order, from a {@link FramedListener} ({@link Framing#listener}).
 */
@FunctionalInterface
public interface FrameListener {
    /**
     * A whole frame. What this method throws goes to the calling thread's uncaught-exception
     * handler, and delivery goes on.
     *
     * @param frame the frame's bytes, as {@link FramedReader#next} would return them; the array
     *     is the listener's to keep
     */
    void frame(byte[] frame);

    /**
     * A frame grew past the framing's {@link Framing#maxLength()}: its bytes are dropped through
     * its end, and the frames after it come whole. Called once for the frame, in order with the
     * frames. Does nothing unless overridden.
     *
     * @param tooLong the frame's length so far and the limit
     */
    default void overlong(FrameTooLongException tooLong) {}

    /**
     * The port failed, as {@link DataListener#failed} says. Does nothing unless overridden.
     *
     * @param failure what failed, as a call of the port would have thrown it
     */
    default void failed(SerialPortException failure) {}
}
