package quelmar.io;

import static quelmar.io.Serovix.NO_PORT;

import java.io.IOException;
import java.util.concurrent.atomic.AtomicLong;

/**
 * One socat pair in the random calls: both ends, each with the handle now open on it. A port is
 * closed by retiring its handle first (NO_PORT in its place), then closing it, so that whoever
 * sees a call on a handle fail can tell a port closed under it from a fault.
 */
final class Lane implements AutoCloseable {
    final SocatPair pty;
    final String[] devices;
    private final AtomicLong[] handles = {new AtomicLong(NO_PORT), new AtomicLong(NO_PORT)};

    Lane(SocatPair pty) {
        this.pty = pty;
        this.devices = new String[] {pty.a, pty.b};
    }

    long handle(int end) {
        return handles[end].get();
    }

    void opened(int end, long handle) {
        handles[end].set(handle);
    }

    /** Whether `handle` is no longer the one open on `end`: closed, or closed and reopened. */
    boolean retired(int end, long handle) {
        return handles[end].get() != handle;
    }

    /** Takes `handle` off `end` unless someone else did first; true when it was ours to close. */
    boolean retire(int end, long handle) {
        return handle != NO_PORT && handles[end].compareAndSet(handle, NO_PORT);
    }

    @Override
    public void close() throws IOException {
        for (int end = 0; end < 2; ++end) {
            final long handle = handles[end].getAndSet(NO_PORT);
            if (handle != NO_PORT) Serovix.closePort(handle);
        }
        pty.close();
    }
}
