package quelmar.io;

/**
 * Told when ports come and go, while a {@link PortWatch} runs. Both methods do nothing unless
 * overridden. They are called one at a time, on the process's one watcher thread (the ports there
 * at the start on the thread that starts the watch): return quickly, and hand longer work, such
 * as opening the port, to a thread of the program's own.
 */
public interface PortListener {
    /**
     * A port that matches is there: one that was there as the watch started, one plugged in,
     * or one that has come to match (udev's by-id names arrive a moment after the device).
     *
     * @param port the port as the system lists it now
     */
    default void appeared(SerialPortInfo port) {}

    /**
     * A port told as appeared is gone: unplugged, or no longer matching. A port unplugged and
     * plugged in again under the same name is told as gone, then appeared.
     *
     * @param port the port as it was last told
     */
    default void gone(SerialPortInfo port) {}
}
