package quelmar.serovix.tool;

/**
 * Test data that shows lost, repeated, reordered and altered bytes: every block differs from the
 * others and repeats itself only after 64 KiB.
 */
final class BlockPattern {
    private BlockPattern() {}

    static byte[] block(int index, int size) {
        final byte[] block = new byte[size];
        for (int i = 0; i < size; i++) block[i] = (byte) (i + (i >>> 8) * 7 + index * 0x35);
        return block;
    }

    /** Bytes of `expected` that did not arrive, or arrived different, in the first `received` of `actual`. */
    static int wrongBytes(byte[] expected, byte[] actual, int received) {
        int wrong = expected.length - Math.min(received, expected.length);
        for (int i = 0; i < Math.min(received, expected.length); i++) {
            if (actual[i] != expected[i]) wrong++;
        }
        return wrong;
    }
}
