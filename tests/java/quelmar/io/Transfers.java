package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import java.time.Duration;

/** Moving bytes through a port in as many calls as it takes, as a user of the natives must. */
final class Transfers {
    private Transfers() {}

    // Uneven chunk sizes, so that transfers start and end at odd offsets of the arrays.
    private static final int[] WRITE_CHUNKS = {1, 4096, 65536, 777, 16384};
    private static final int[] READ_CHUNKS = {3, 8192, 1000, 50000};
    private static final Duration RECEIVE_LIMIT = Duration.ofSeconds(60);

    static void send(long port, byte... bytes) {
        sendAll(port, bytes, 0, bytes.length);
    }

    /** Writes data[from, to) with writeSerial. */
    static void sendAll(long port, byte[] data, int from, int to) {
        int at = from;
        for (int call = 0; at < to; ++call) {
            final int length = Math.min(WRITE_CHUNKS[call % WRITE_CHUNKS.length], to - at);
            final int written = Serovix.writeSerial(port, data, at, length);
            if (written < 0) fail("writeSerial at offset " + at + ": " + Ports.lastError());
            at += written;
        }
    }

    static byte[] receive(long port, int count) {
        final byte[] bytes = new byte[count];
        receiveExactly(port, bytes, 0, count);
        return bytes;
    }

    /** Reads into[from, to) with readSerial; a read that times out is no failure, only slow. */
    static void receiveExactly(long port, byte[] into, int from, int to) {
        final long deadline = System.nanoTime() + RECEIVE_LIMIT.toNanos();
        int at = from;
        for (int call = 0; at < to; ++call) {
            final int length = Math.min(READ_CHUNKS[call % READ_CHUNKS.length], to - at);
            final int count = Serovix.readSerial(port, into, at, length);
            if (count < 0) fail("readSerial at offset " + at + " refused its arguments");
            if (count == 0) {
                final int received = at - from;
                assertEquals(Serovix.ERROR_SUCCESS, Serovix.getLastError(),
                        () -> "readSerial after " + received + " bytes");
                if (System.nanoTime() > deadline) {
                    fail("only " + received + " of " + (to - from) + " bytes in " + RECEIVE_LIMIT);
                }
            }
            at += count;
        }
    }
}
