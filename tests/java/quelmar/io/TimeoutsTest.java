package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static quelmar.io.Serovix.ERROR_SUCCESS;
import static quelmar.io.Serovix.MAXDWORD;

import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The five timeouts: kept bit for bit, and bounding how long a read waits. */
@ExtendWith(OwnThread.class)
class TimeoutsTest extends OnPortPair {
    private static final int TOTAL_MILLIS = 200;
    // Generous bounds: no timer fires early, but a loaded machine may run late.
    private static final Duration NOT_BEFORE = Duration.ofMillis(150);
    private static final Duration NOT_AFTER = Duration.ofSeconds(5);
    private static final int LONG_WAIT_MILLIS = 10_000;


    static Stream<Arguments> timeoutsReadBackAsSet() {
        return Stream.of(
                arguments((Object) new int[] {MAXDWORD, 0, 0, 0, 0}),
                arguments((Object) new int[] {0, 0, 0, 0, 0}),
                arguments((Object) new int[] {1, 2, 3, 4, 5}),
                arguments((Object) new int[] {MAXDWORD, MAXDWORD, TOTAL_MILLIS, MAXDWORD,
                    Integer.MIN_VALUE}));
    }

    @ParameterizedTest
    @MethodSource
    void timeoutsReadBackAsSet(int[] timeouts) {
        assertTrue(Serovix.setSerialTimeouts(pair.near, timeouts[0], timeouts[1], timeouts[2],
                timeouts[3], timeouts[4]), Ports::lastError);
        assertArrayEquals(timeouts, Serovix.getSerialTimeouts(pair.near));
    }

    @Test
    void aReadWithNothingArrivingEndsAtTheTotalTimeout() {
        pair.setTimeouts(0, 0, TOTAL_MILLIS, 0, 0);
        final long start = System.nanoTime();
        assertEquals(0, Serovix.readSerial(pair.near, new byte[16], 0, 16));
        final Duration waited = Duration.ofNanos(System.nanoTime() - start);
        Ports.assertLastError(ERROR_SUCCESS, "a timeout is no failure");
        assertTrue(waited.compareTo(NOT_BEFORE) >= 0 && waited.compareTo(NOT_AFTER) < 0,
                () -> "waited " + waited);
    }

    @Test
    void aSingleByteReadWithNothingArrivingIsMinusOneWithoutACode() {
        pair.setTimeouts(0, 0, TOTAL_MILLIS, 0, 0);
        assertEquals(-1, Serovix.getSerial(pair.near));
        Ports.assertLastError(ERROR_SUCCESS, "a timeout is no failure");
    }

    @Test
    void aReadThatMayWaitLongReturnsWithTheFirstBytes() throws Exception {
        pair.setTimeouts(MAXDWORD, MAXDWORD, LONG_WAIT_MILLIS, 0, 0);
        final byte[] buffer = new byte[100];
        final OtherThread<Integer> read =
                OtherThread.start("reader", () -> Serovix.readSerial(pair.near, buffer, 0, 100));
        read.awaitBlockedIn("readSerial");
        final long sent = System.nanoTime();
        Transfers.send(pair.far, (byte) 'a', (byte) 'b', (byte) 'c');

        final int count = read.result(Duration.ofMillis(2 * LONG_WAIT_MILLIS));
        final Duration waited = Duration.ofNanos(System.nanoTime() - sent);
        assertTrue(count > 0, "the bytes ended the read");
        assertTrue(waited.compareTo(NOT_AFTER) < 0, () -> "returned " + waited + " after them");
        // socat may relay the three in more than one piece.
        Transfers.receiveExactly(pair.near, buffer, count, 3);
        assertEquals("abc", new String(buffer, 0, 3, StandardCharsets.US_ASCII));
    }
}
