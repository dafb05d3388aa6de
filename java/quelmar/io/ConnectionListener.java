package quelmar.io;

/**
 * Told how a {@link ConnectedPort}'s connection goes: each connection made, each one's end with
 * its cause, and each try that found the device but could not connect. Every method does nothing
 * unless overridden; all are called on the connected port's own thread, one at a time, in order.
 */
public interface ConnectionListener {
    /**
     * Connected: the port is open, configured and its stale input discarded. The data listener
     * starts right after this returns, so bytes that a request written here brings back reach it.
     *
     * @param port the port of this connection, until {@link #disconnected}: for its name, its
     *     control lines and settings, or a write; closing it or setting a listener on it is the
     *     connected port's business, not the program's
     */
    default void connected(SerialPort port) {}

    /**
     * A connection ended, other than by {@link ConnectedPort#close()}; the connected port then
     * waits for the device to be back.
     *
     * @param cause why: {@code DEVICE_GONE} when it was unplugged, or the failure of the port
     */
    default void disconnected(SerialPortException cause) {}

    /**
     * A device was there to connect to, but opening or configuring it failed; it is tried again
     * after the back-off. Not told while no device matches.
     *
     * @param cause why, as {@link SerialPort#open} or {@link SerialPort#configure} threw it
     *     ({@code PORT_BUSY}, {@code NO_PERMISSION}, {@code INVALID_SETTING}, ...)
     */
    default void connectFailed(SerialPortException cause) {}
}
