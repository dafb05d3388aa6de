package quelmar.serovix.tool;

/** The last few bytes of what passed: how a spoilt block ended. */
final class ByteTail {
    private final byte[] last;
    private int count;

    ByteTail(int size) {
        last = new byte[size];
    }

    void add(byte[] data, int length) {
        for (int i = Math.max(0, length - last.length); i < length; i++) {
            last[count++ % last.length] = data[i];
        }
    }

    /** The byte `back` places from the end (0: the last), or -1 beyond what was kept. */
    int fromEnd(int back) {
        if (back >= Math.min(count, last.length)) return -1;
        return last[Math.floorMod(count - 1 - back, last.length)] & 0xFF;
    }
}
