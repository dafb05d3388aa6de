package quelmar.io;

/** A fixed-size first-in first-out store of bytes; its owner synchronizes. */
final class ByteRing {
    private final byte[] store;
    private int head;
    private int size;

    ByteRing(int capacity) {
        store = new byte[capacity];
    }

    int size() {
        return size;
    }

    int room() {
        return store.length - size;
    }

    /** Adds as many as fit; returns how many. */
    int put(byte[] data, int offset, int length) {
        final int count = Math.min(length, room());
        int tail = (head + size) % store.length;
        for (int done = 0; done < count; ) {
            final int run = Math.min(count - done, store.length - tail);
            System.arraycopy(data, offset + done, store, tail, run);
            done += run;
            tail = (tail + run) % store.length;
        }
        size += count;
        return count;
    }

    /** Removes up to length bytes into buffer; returns how many. */
    int take(byte[] buffer, int offset, int length) {
        final int count = Math.min(length, size);
        for (int done = 0; done < count; ) {
            final int run = Math.min(count - done, store.length - head);
            System.arraycopy(store, head, buffer, offset + done, run);
            done += run;
            head = (head + run) % store.length;
        }
        size -= count;
        return count;
    }

    void clear() {
        head = 0;
        size = 0;
    }
}
