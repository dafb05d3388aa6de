package quelmar.io;

/** Receives what a port reads, on the port's own listener thread ({@link SerialPort#onData}). */
@FunctionalInterface
public interface DataListener {
    /** Bytes received, in order; the array is the listener's to keep. */
    void received(byte[] data);

    /** The port failed (device gone, for one); nothing is delivered afterwards. */
    default void failed(SerialPortException failure) {}
}
