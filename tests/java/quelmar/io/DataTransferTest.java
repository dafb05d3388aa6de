package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static quelmar.io.Serovix.ERROR_SUCCESS;
import static quelmar.io.Serovix.MAXDWORD;

import java.time.Duration;
import java.util.Arrays;
import java.util.List;
import java.util.SplittableRandom;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestReporter;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Bytes between Java arrays and the port: exact, in their range only, and checked first. */
@ExtendWith(OwnThread.class)
class DataTransferTest extends OnPortPair {
    private static final int MEBIBYTE = 1 << 20;
    // Odd, so that no transfer starts on an aligned index.
    private static final int MARGIN = 13;
    private static final byte UNTOUCHED = (byte) 0xA5;
    private static final byte CHANGED = (byte) 0x5A;
    private static final Duration TRANSFER_LIMIT = Duration.ofSeconds(90);
    private static final int WRITE_WAIT_MILLIS = 100;
    private static final int BLOCK = 4096;
    // Far more than the pseudo-terminals and socat hold between them.
    private static final long FILL_LIMIT = 16L * MEBIBYTE;
    private static final Duration PUT_LIMIT = Duration.ofSeconds(10);


    @Test
    void aMebibyteCrossesEachWayAtOnceFromAndIntoTheMiddleOfArrays(TestReporter reporter)
            throws Exception {
        final byte[] outbound = randomBytes(1);
        final byte[] inbound = randomBytes(2);
        final byte[] atFar = untouched(outbound.length);
        final byte[] atNear = untouched(inbound.length);

        final long start = System.nanoTime();
        final List<OtherThread<Void>> transfers = List.of(
                OtherThread.start("near writer", () -> sendMiddle(pair.near, outbound)),
                OtherThread.start("far reader", () -> receiveMiddle(pair.far, atFar)),
                OtherThread.start("far writer", () -> sendMiddle(pair.far, inbound)),
                OtherThread.start("near reader", () -> receiveMiddle(pair.near, atNear)));
        for (OtherThread<Void> transfer : transfers) transfer.result(TRANSFER_LIMIT);
        reporter.publishEntry("1 MiB each way at once, milliseconds",
                Long.toString(Duration.ofNanos(System.nanoTime() - start).toMillis()));

        assertMiddleArrivedAndMarginsUntouched(outbound, atFar);
        assertMiddleArrivedAndMarginsUntouched(inbound, atNear);
    }

    @Test
    void aReadWritesOnlyTheBytesItReceivedEvenWhileTheArrayChanges() throws Exception {
        final byte[] buffer = untouched(16);
        final OtherThread<Integer> read =
                OtherThread.start("reader", () -> Serovix.readSerial(pair.near, buffer, 4, 8));
        read.awaitBlockedIn("readSerial");
        // Changed by this thread while the read holds the array.
        buffer[0] = CHANGED;
        buffer[15] = CHANGED;
        Transfers.send(pair.far, (byte) 1, (byte) 2, (byte) 3);
        final int count = read.result(TRANSFER_LIMIT);
        assertTrue(count > 0, Ports::lastError);
        Transfers.receiveExactly(pair.near, buffer, 4 + count, 7);

        final byte u = UNTOUCHED;
        final byte c = CHANGED;
        assertArrayEquals(new byte[] {c, u, u, u, 1, 2, 3, u, u, u, u, u, u, u, u, c}, buffer);
    }

    @Test
    void aRangeMayEndAtTheEndOfTheArray() {
        final byte[] data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        assertEquals(5, Serovix.writeSerial(pair.near, data, 5, 5), Ports::lastError);
        final byte[] buffer = new byte[10];
        final int count = Serovix.readSerial(pair.far, buffer, 5, 5);
        assertTrue(count > 0, Ports::lastError);
        Transfers.receiveExactly(pair.far, buffer, 5 + count, 10);
        assertArrayEquals(new byte[] {0, 0, 0, 0, 0, 5, 6, 7, 8, 9}, buffer);
    }

    static Stream<Arguments> aSingleByteCrossesAsUnsigned() {
        return Stream.of(
                arguments((byte) 0xFF, 255),
                arguments((byte) 0x80, 128),
                arguments((byte) 0x7F, 127),
                arguments((byte) 0x00, 0));
    }

    @ParameterizedTest(name = "byte {0} as {1}")
    @MethodSource
    void aSingleByteCrossesAsUnsigned(byte value, int unsigned) {
        assertEquals(1, Serovix.putSerial(pair.near, value), Ports::lastError);
        assertArrayEquals(new byte[] {value}, Transfers.receive(pair.far, 1), "on the line");
        Transfers.send(pair.far, value);
        assertEquals(unsigned, Serovix.getSerial(pair.near));
    }

    /** writeSerial or readSerial. */
    interface TransferCall {
        int apply(long port, byte[] array, int offset, int length);
    }

    record Transfer(String name, TransferCall call) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Arguments> argumentsAreCheckedBeforeAnyTransfer() {
        final List<Transfer> transfers = List.of(new Transfer("writeSerial", Serovix::writeSerial),
                new Transfer("readSerial", Serovix::readSerial));
        final Object[][] cases = {
            // what, array, offset, length, result
            {"length 0", new byte[10], 0, 0, 0},
            {"negative length", new byte[10], 0, -1, 0},
            {"length 0 at offset -1", new byte[10], -1, 0, 0},
            {"no array", null, 0, 5, 0},
            {"no array at offset -1", null, -1, 5, 0},
            {"offset -1", new byte[10], -1, 5, -1},
            {"empty array", new byte[0], 0, 5, 0},
            {"one past the end", new byte[10], 0, 11, -1},
            {"from 6, 5 of 10", new byte[10], 6, 5, -1},
            {"end past 2^31 from the offset", new byte[10], Integer.MAX_VALUE, 1, -1},
            {"end past 2^31 from the length", new byte[10], 1, Integer.MAX_VALUE, -1},
        };
        return transfers.stream().flatMap(transfer -> Arrays.stream(cases)
                .map(c -> arguments(transfer, c[0], c[1], c[2], c[3], c[4])));
    }

    @ParameterizedTest(name = "{0}: {1}")
    @MethodSource
    void argumentsAreCheckedBeforeAnyTransfer(Transfer transfer, String what, byte[] array,
            int offset, int length, int result) throws Exception {
        Ports.leaveFileNotFoundCached();
        assertEquals(result, transfer.call().apply(pair.near, array, offset, length));
        Ports.assertFileNotFoundStillCached();
    }

    @Test
    void writeTimeoutsCutAWriteNobodyReadsShortAndRefuseASingleByte(TestReporter reporter) {
        pair.setTimeouts(MAXDWORD, MAXDWORD, PortPair.READ_WAIT_MILLIS, 0, WRITE_WAIT_MILLIS);
        final byte[] block = new byte[BLOCK];
        long total = 0;
        int written;
        do {
            written = Serovix.writeSerial(pair.near, block, 0, BLOCK);
            assertTrue(written >= 0, Ports::lastError);
            total += written;
        } while (written == BLOCK && total < FILL_LIMIT);
        reporter.publishEntry("bytes taken with nobody reading", Long.toString(total));
        assertTrue(written < BLOCK, "nobody reads, yet every write was taken whole");
        Ports.assertLastError(ERROR_SUCCESS, "a write the timeouts cut short is no failure");

        // The buffers may drain a few more bytes into socat meanwhile; one is refused at last.
        final long deadline = System.nanoTime() + PUT_LIMIT.toNanos();
        int put;
        do {
            put = Serovix.putSerial(pair.near, (byte) 1);
        } while (put == 1 && System.nanoTime() < deadline);
        assertEquals(-1, put, "a byte the timeouts kept from going out");
        Ports.assertLastError(ERROR_SUCCESS, "a byte the timeouts refused is no failure");
    }

    private static byte[] randomBytes(long seed) {
        final byte[] bytes = new byte[MARGIN + MEBIBYTE + MARGIN];
        new SplittableRandom(seed).nextBytes(bytes);
        return bytes;
    }

    private static byte[] untouched(int length) {
        final byte[] bytes = new byte[length];
        Arrays.fill(bytes, UNTOUCHED);
        return bytes;
    }

    private static Void sendMiddle(long port, byte[] data) {
        Transfers.sendAll(port, data, MARGIN, MARGIN + MEBIBYTE);
        return null;
    }

    private static Void receiveMiddle(long port, byte[] into) {
        Transfers.receiveExactly(port, into, MARGIN, MARGIN + MEBIBYTE);
        return null;
    }

    private static void assertMiddleArrivedAndMarginsUntouched(byte[] sent, byte[] received) {
        final int end = MARGIN + MEBIBYTE;
        assertEquals(-1, Arrays.mismatch(sent, MARGIN, end, received, MARGIN, end),
                "the first byte that differs");
        final byte[] margin = untouched(MARGIN);
        assertArrayEquals(margin, Arrays.copyOfRange(received, 0, MARGIN), "before the range");
        assertArrayEquals(margin, Arrays.copyOfRange(received, end, end + MARGIN), "after it");
    }
}
