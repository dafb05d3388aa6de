package quelmar.io;

/**
 * Bytes taken from the device before a read asked for them, which the next reads take first, in
 * order: what {@link SerialPort#available()} found, and what a framed reader held when it closed.
 * Thread-safe; {@link #isEmpty} costs one volatile read, for the reads' fast path.
 */
final class ReadAhead {
    // How much one look ahead takes from the device at most.
    static final int LOOK_AHEAD = 1024;

    private byte[] store = new byte[LOOK_AHEAD];
    private int start;
    private int end;
    private volatile boolean empty = true;

    boolean isEmpty() {
        return empty;
    }

    synchronized int size() {
        return end - start;
    }

    /** Moves up to length bytes into buffer; returns how many. */
    synchronized int take(byte[] buffer, int offset, int length) {
        final int count = Math.min(length, end - start);
        System.arraycopy(store, start, buffer, offset, count);
        start += count;
        if (start == end) clear();
        return count;
    }

    /** Puts these bytes before those held, to be read first. */
    synchronized void unread(byte[] data) {
        if (data.length == 0) return;
        final int held = end - start;
        final byte[] joined = new byte[Math.max(LOOK_AHEAD, data.length + held)];
        System.arraycopy(data, 0, joined, 0, data.length);
        System.arraycopy(store, start, joined, data.length, held);
        store = joined;
        start = 0;
        end = data.length + held;
        empty = false;
    }

    /** When nothing is held: takes what the device has at once, without waiting. */
    synchronized void lookAhead(PortDevice device) throws SerialPortException {
        if (end > start) return;
        if (store.length != LOOK_AHEAD) store = new byte[LOOK_AHEAD];
        end = device.readSome(store, 0, LOOK_AHEAD, 0);
        start = 0;
        empty = end == 0;
    }

    synchronized void clear() {
        start = end = 0;
        empty = true;
    }
}
