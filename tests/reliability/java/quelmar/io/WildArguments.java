package quelmar.io;

import static quelmar.io.Serovix.MAXDWORD;
import static quelmar.io.Serovix.NO_PORT;

import java.util.Arrays;
import java.util.Random;

/**
 * Arguments for the natives drawn at random from one seeded source: the usual values and the ones
 * at and past every edge, so that a run reaches each argument check and each platform path.
 */
final class WildArguments {
    static final int HUGE = 16 << 20;
    // Past the 8 KiB a transfer may keep on the stack.
    private static final int PAST_STACK = 8193;
    private static final byte SENTINEL = (byte) 0xA5;

    final Random random;
    // One large array each for reading and writing, allocated once: 16 MiB per call would be
    // most of what the run does.
    private final byte[] hugeOut;
    private final byte[] hugeOutAsMade;
    private final byte[] hugeIn = sentinels(HUGE);

    WildArguments(long seed) {
        random = new Random(seed);
        hugeOut = pattern(HUGE);
        hugeOutAsMade = hugeOut.clone();
    }

    /** What an array to write from held when it was made. */
    byte[] asMade(byte[] array) {
        return array == hugeOut ? hugeOutAsMade : array.clone();
    }

    int below(int bound) {
        return random.nextInt(bound);
    }

    boolean chance(int inHundred) {
        return random.nextInt(100) < inHundred;
    }

    <T> T oneOf(T[] values) {
        return values[random.nextInt(values.length)];
    }

    int oneOf(int... values) {
        return values[random.nextInt(values.length)];
    }

    /** An array to write from: null, empty, small, past the stack's share, or 16 MiB. */
    byte[] arrayToWrite() {
        switch (below(6)) {
            case 0: return null;
            case 1: return new byte[0];
            case 2: return pattern(PAST_STACK);
            case 3: return hugeOut;
            default: return pattern(1 + below(64));
        }
    }

    /** An array to read into, every byte the sentinel. */
    byte[] arrayToReadInto() {
        switch (below(6)) {
            case 0: return null;
            case 1: return new byte[0];
            case 2: return sentinels(PAST_STACK);
            case 3:
                return hugeIn;
            default: return sentinels(1 + below(64));
        }
    }

    /** Gives a read array back its sentinels where a read may have changed it. */
    static void restore(byte[] array, int from, int to) {
        if (array != null && from < to) Arrays.fill(array, from, to, SENTINEL);
    }

    /** Whether array[from, to) still holds the sentinel everywhere. */
    static boolean untouched(byte[] array, int from, int to) {
        for (int i = Math.max(from, 0); i < Math.min(to, array.length); ++i) {
            if (array[i] != SENTINEL) return false;
        }
        return true;
    }

    int offset(byte[] array) {
        final int length = array == null ? 0 : array.length;
        return oneOf(-1, Integer.MIN_VALUE, 0, 0, 1, length - 1, length, length + 1,
                Integer.MAX_VALUE, below(length + 1), below(length + 1), below(length + 1));
    }

    int length(byte[] array, int offset) {
        final int size = array == null ? 0 : array.length;
        final int room = Math.max(size - Math.max(offset, 0), 0);
        return oneOf(-1, Integer.MIN_VALUE, 0, 1, size, room, room + 1, Integer.MAX_VALUE,
                1 + below(room + 1), 1 + below(room + 1), 1 + below(room + 1));
    }

    /** A value for a timeout field: 0, MAXDWORD, the largest signed value, or any. */
    int timeoutField() {
        return oneOf(0, MAXDWORD, Integer.MAX_VALUE, Integer.MIN_VALUE, 1, random.nextInt(),
                below(1000));
    }

    int[] timeouts() {
        if (chance(5)) return new int[] {MAXDWORD, MAXDWORD, MAXDWORD, timeoutField(),
                timeoutField()};  // the one set a port refuses
        final int[] timeouts = new int[5];
        for (int i = 0; i < 5; ++i) timeouts[i] = timeoutField();
        return timeouts;
    }

    /**
     * Timeouts that end every transfer within some tens of milliseconds whatever its length: no
     * multipliers, which 16 MiB would make hours of.
     */
    int[] boundedTimeouts() {
        final int constant = 1 + below(20);
        final int write = 1 + below(20);
        switch (below(5)) {
            case 0: return new int[] {MAXDWORD, 0, 0, 0, write};
            case 1: return new int[] {MAXDWORD, MAXDWORD, constant, 0, write};
            case 2: return new int[] {0, 0, constant, 0, write};
            case 3: return new int[] {1 + below(10), 0, constant, 0, write};
            default: return new int[] {MAXDWORD, 0, constant, 0, write};
        }
    }

    int baudRate() {
        return oneOf(-1, -1, 0, 9600, 115200, 12345, 250000, 4000000, 50, Integer.MAX_VALUE,
                Integer.MIN_VALUE, random.nextInt());
    }

    int dataBits() {
        return oneOf(-1, -1, 8, 8, 7, 5, 4, 9, 0, 255, Integer.MIN_VALUE, random.nextInt());
    }

    int stopBits() {
        return oneOf(-1, -1, 0, 0, 1, 2, 3, 256, random.nextInt());
    }

    int parity() {
        return oneOf(-1, -1, 0, 0, 1, 2, 3, 4, 5, 256, random.nextInt());
    }

    int handshake() {
        return oneOf(0, 1, 1, random.nextInt());
    }

    int purgeFlags() {
        return oneOf(1, 2, 3, 4, 8, 12, 15, 0, 16, -1, random.nextInt());
    }

    int escapeCode() {
        return oneOf(0, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1, random.nextInt());
    }

    /** A handle value no open port can have: the small numbers of descriptors, and the far ends. */
    long madeUpHandle() {
        return switch (below(4)) {
            case 0 -> oneOf(new Long[] {0L, 1L, 2L, 3L, 4L, -2L, Long.MIN_VALUE, Long.MAX_VALUE,
                    (long) Integer.MAX_VALUE, 0xFFFFFFFFL});
            case 1 -> random.nextLong() | Long.MIN_VALUE;  // negative, never NO_PORT by chance
            default -> random.nextLong();
        };
    }

    String portName(String[] devices) {
        return switch (below(11)) {
            case 0 -> null;
            case 1 -> "";
            case 2 -> Ports.MISSING;
            case 3 -> "/dev/null";
            case 4 -> Ports.MISSING + "/below/a/file";
            case 5 -> "/dev/serovix-\u00e9\u20ac\uD83D\uDE00";
            case 6 -> "/dev/serovix\u0000hidden";
            case 7 -> "/dev/" + "x".repeat(5000);
            case 8 -> oneOf(devices) + "\u0000" + below(10);  // cut at the NUL, an open port's name
            default -> oneOf(devices);
        };
    }

    static boolean isNoPort(long handle) {
        return handle == NO_PORT;
    }

    private byte[] pattern(int size) {
        final byte[] bytes = new byte[size];
        random.nextBytes(bytes);
        return bytes;
    }

    private static byte[] sentinels(int size) {
        final byte[] bytes = new byte[size];
        Arrays.fill(bytes, SENTINEL);
        return bytes;
    }
}
