package quelmar.io;

import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;

/**
 * Closes the device of a {@link SerialPort} that the program dropped without closing it, once the
 * collector finds the port unreachable, as a file or a socket is closed: otherwise the device
 * would stay busy, and a listener's thread would run, for the rest of the process. One daemon
 * thread, started with the first port.
 */
final class DroppedPorts {
    private static final ReferenceQueue<SerialPort> COLLECTED = new ReferenceQueue<>();
    // A reference that is itself collected is never enqueued: each stays here until it is.
    private static final Set<Dropped> WATCHED = ConcurrentHashMap.newKeySet();

    static {
        final Thread closer = new Thread(DroppedPorts::closeCollected, "serovix closer of dropped ports");
        closer.setDaemon(true);
        // It outlives whatever started the first port: no class loader of theirs is kept.
        closer.setContextClassLoader(null);
        closer.start();
    }

    private DroppedPorts() {}

    /** Closes {@code device} once {@code port}, which holds it, has been collected. */
    static void watch(SerialPort port, OpenDevice device) {
        WATCHED.add(new Dropped(port, device));
    }

    private static final class Dropped extends PhantomReference<SerialPort> {
        final OpenDevice device;

        Dropped(SerialPort port, OpenDevice device) {
            super(port, COLLECTED);
            this.device = device;
        }
    }

    private static void closeCollected() {
        while (true) {
            final Dropped dropped;
            try {
                dropped = (Dropped) COLLECTED.remove();
            } catch (InterruptedException e) {
                continue;  // nothing of ours interrupts it; it serves the process to its end
            }
            WATCHED.remove(dropped);
            // Does nothing when the program closed the port itself.
            dropped.device.close();
        }
    }
}
