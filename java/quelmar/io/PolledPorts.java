package quelmar.io;

import java.util.Collections;
import java.util.List;
import java.util.Set;
import java.util.function.Supplier;

/**
 * Ports read again at a fixed interval, where the system gives no notice of a change: the
 * serial-comm map on Windows; sysfs on Linux when no inotify watch can be had (a user's inotify
 * instances are limited, 128 by default).
 */
final class PolledPorts implements PortSource {
    private final Supplier<List<SerialPortInfo>> scan;
    private final long intervalMillis;
    private boolean closed;  // guarded by this

    PolledPorts(Supplier<List<SerialPortInfo>> scan, long intervalMillis) {
        this.scan = scan;
        this.intervalMillis = intervalMillis;
    }

    @Override
    public List<SerialPortInfo> ports() {
        return scan.get();
    }

    @Override
    public synchronized Set<String> awaitChange() throws InterruptedException {
        final long deadline = System.nanoTime() + intervalMillis * 1_000_000;
        long left;
        while (!closed && (left = deadline - System.nanoTime()) > 0) {
            wait(Math.max(1, left / 1_000_000));
        }
        return closed ? null : Collections.<String>emptySet();
    }

    @Override
    public synchronized void close() {
        closed = true;
        notifyAll();
    }
}
