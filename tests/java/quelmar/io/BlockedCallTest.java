package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.ERROR_OPERATION_ABORTED;
import static quelmar.io.Serovix.PURGE_RXABORT;

import java.time.Duration;
import java.util.function.LongPredicate;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/** A read blocked in one thread, ended from another. */
@ExtendWith(OwnThread.class)
class BlockedCallTest extends OnPortPair {
    // Generous: the wake-up is immediate, a loaded machine may be slow to schedule the thread.
    private static final Duration PROMPTLY = Duration.ofSeconds(1);
    private static final Duration RESULT_LIMIT = Duration.ofSeconds(10);

    @BeforeEach
    void waitForever() {
        // No timeouts: the read would wait for its bytes for ever.
        pair.setTimeouts(0, 0, 0, 0, 0);
    }

    /** What the blocked read returned and the code it left on its thread. */
    record Ended(int count, int code) {}

    private Ended endBlockedRead(String ending, LongPredicate end) throws Exception {
        final OtherThread<Ended> read = OtherThread.start("reader", () -> new Ended(
                Serovix.readSerial(pair.near, new byte[16], 0, 16), Serovix.getLastError()));
        read.awaitBlockedIn("readSerial");
        final long start = System.nanoTime();
        // On a thread of its own too: a call that waits for the read to end would wait for ever.
        assertTrue(OtherThread.start(ending + " during a blocked read",
                () -> end.test(pair.near)).result(RESULT_LIMIT), ending);
        final Ended ended = read.result(RESULT_LIMIT);
        final Duration took = Duration.ofNanos(System.nanoTime() - start);
        assertTrue(took.compareTo(PROMPTLY) < 0, () -> "the read ended " + took + " later");
        return ended;
    }

    @Test
    void closingThePortEndsTheReadAsAbortedAndFreesThePort() throws Exception {
        assertEquals(new Ended(0, ERROR_OPERATION_ABORTED),
                endBlockedRead("closePort", Serovix::closePort));

        final long reopened = Ports.open(pair.pty.a);
        PortPair.waitForFirstBytes(reopened);
        Transfers.send(pair.far, (byte) 7);
        assertArrayEquals(new byte[] {7}, Transfers.receive(reopened, 1), "after reopening");
        assertTrue(Serovix.closePort(reopened), Ports::lastError);
    }

    @Test
    void purgingWithReadAbortEndsTheReadAsAbortedAndTheNextReadWorks() throws Exception {
        assertEquals(new Ended(0, ERROR_OPERATION_ABORTED),
                endBlockedRead("purgeSerialPort",
                        port -> Serovix.purgeSerialPort(port, PURGE_RXABORT)));

        PortPair.waitForFirstBytes(pair.near);
        Transfers.send(pair.far, (byte) 7);
        assertArrayEquals(new byte[] {7}, Transfers.receive(pair.near, 1), "after the purge");
    }
}
