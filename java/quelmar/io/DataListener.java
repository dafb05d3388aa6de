package quelmar.io;

/**
 * Receives what a port reads, on the port's own listener thread ({@link SerialPort#onData}),
 * until {@link SerialPort#stopListening()}, {@link SerialPort#close()} or a failure of the port.
 */
@FunctionalInterface
public interface DataListener {
    /**
     * Bytes received, in order. What this method throws goes to the listener thread's
     * uncaught-exception handler, and delivery goes on.
     *
     * @param data the bytes, at least one; the array is the listener's to keep
     */
    void received(byte[] data);

    /**
     * The port failed (its device gone, for one); nothing is delivered afterwards and the listener
     * thread ends. Not called when the port is closed or the listener stopped. Does nothing unless
     * overridden.
     *
     * @param failure what failed, as a call of the port would have thrown it
     */
    default void failed(SerialPortException failure) {}
}
