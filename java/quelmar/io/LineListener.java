package quelmar.io;

/**
 * Told when a modem line of a port changes (CTS, DSR, RI, CD), and when the port fails, such as
 * when its device goes away ({@link SerialPort#onLineChange}). Called on the one thread that reads
 * the lines of every port with such a listener: one that blocks holds up the others' changes.
 */
@FunctionalInterface
public interface LineListener {
    /**
     * A line changed. When several change between two looks, each is told, in the order CTS, DSR,
     * RI, CD, all with the same {@link LineChange#lines() lines}. What this method throws goes to
     * the thread's uncaught-exception handler, and the listener is told on.
     *
     * @param change the line and its new state
     */
    void changed(LineChange change);

    /**
     * Reading the lines failed (the device gone, for one): nothing is told afterwards. Not called
     * when the port is closed or the listener stopped. Does nothing unless overridden.
     *
     * @param failure what failed, as a call of the port would have thrown it
     */
    default void failed(SerialPortException failure) {}
}
