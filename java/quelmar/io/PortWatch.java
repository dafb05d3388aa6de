package quelmar.io;

import java.io.Closeable;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Set;

/**
 * A {@link PortListener} told of the ports that match as they appear and go, from
 * {@link #start} until {@link #close}:
 *
 * <pre>{@code
 * try (PortWatch watch = PortWatch.start(PortMatch.usb(0x0403, 0x6001), new PortListener() {
 *     public void appeared(SerialPortInfo port) { System.out.println("in: " + port); }
 *     public void gone(SerialPortInfo port) { System.out.println("out: " + port); }
 * })) { ... }
 * }</pre>
 *
 * <p>All watches of the process share one daemon thread, which runs while any is open. On Linux it
 * waits for the kernel's notice: an inotify watch of {@code /dev} through the JDK's
 * {@code WatchService} (which reads inotify on a daemon thread of its own, also ended with the
 * last watch), where a device node appears or goes the moment the driver registers or
 * removes its tty, and of {@code /dev/serial/by-id}; sysfs is read only after such a change, and
 * a port counts as there while its device node is. Where no inotify watch can be had, and on
 * Windows, the ports are read again every second ({@code HKLM\HARDWARE\DEVICEMAP\SERIALCOMM} on
 * Windows), so a change is told within about a second.
 */
public final class PortWatch implements Closeable {
    private final PortWatcher watcher;
    private final Told told;

    private PortWatch(PortWatcher watcher, Told told) {
        this.watcher = watcher;
        this.told = told;
    }

    /**
     * Starts telling the listener of the ports that match: first each one there now, as appeared,
     * before this returns; then each change, on the watcher's thread.
     *
     * @param match which ports to tell of
     * @param listener what to tell
     * @return the watch, which the caller closes
     * @throws NullPointerException when match or listener is null
     */
    public static PortWatch start(PortMatch match, PortListener listener) {
        return start(PortWatcher.system(), match, listener);
    }

    /**
     * Starts telling the listener of every port, as {@link #start(PortMatch, PortListener)} with
     * {@link PortMatch#any()}.
     *
     * @param listener what to tell
     * @return the watch, which the caller closes
     * @throws NullPointerException when listener is null
     */
    public static PortWatch start(PortListener listener) {
        return start(PortMatch.any(), listener);
    }

    static PortWatch start(PortWatcher watcher, PortMatch match, PortListener listener) {
        final Told told = new Told(Objects.requireNonNull(match, "match"),
                Objects.requireNonNull(listener, "listener"));
        watcher.add(told);
        return new PortWatch(watcher, told);
    }

    /**
     * Stops the watch: once this returns, the listener is told nothing more (unless called from
     * the listener itself, which may be told of the change in hand). The watcher's thread ends
     * with the last watch. Closing again does nothing.
     */
    @Override
    public void close() {
        watcher.remove(told);
    }

    /** The ports a listener was told of, by name, and what changes tell it. */
    private static final class Told implements PortWatcher.Observer {
        private final PortMatch match;
        private final PortListener listener;
        // Touched only by the watcher's calls, one at a time.
        private final Map<String, SerialPortInfo> there = new LinkedHashMap<>();

        Told(PortMatch match, PortListener listener) {
            this.match = match;
            this.listener = listener;
        }

        @Override
        public void changed(List<SerialPortInfo> ports, Set<String> replaced) {
            final Map<String, SerialPortInfo> now = new LinkedHashMap<>();
            for (SerialPortInfo port : match.in(ports)) now.put(port.name(), port);
            for (Iterator<SerialPortInfo> it = there.values().iterator(); it.hasNext(); ) {
                final SerialPortInfo was = it.next();
                final SerialPortInfo is = now.get(was.name());
                if (is == null || replaced.contains(was.name()) || !sameDevice(was, is)) {
                    it.remove();
                    ListenerCall.tell(() -> listener.gone(was));
                }
            }
            for (SerialPortInfo port : now.values()) {
                // The same device told more of (its by-id names) is kept without a word.
                if (there.put(port.name(), port) == null) ListenerCall.tell(() -> listener.appeared(port));
            }
        }

        private static boolean sameDevice(SerialPortInfo a, SerialPortInfo b) {
            return a.vendorId().equals(b.vendorId()) && a.productId().equals(b.productId())
                    && a.serialNumber().equals(b.serialNumber());
        }
    }
}
