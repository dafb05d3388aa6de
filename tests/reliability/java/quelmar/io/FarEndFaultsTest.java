package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.ERROR_DEVICE_NOT_CONNECTED;
import static quelmar.io.Serovix.ERROR_INVALID_HANDLE;
import static quelmar.io.Serovix.ERROR_OPERATION_ABORTED;
import static quelmar.io.Serovix.ERROR_SUCCESS;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.time.Duration;
import java.util.function.LongConsumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A transfer blocked without timeouts when the far end vanishes (socat killed) or the port is
 * closed from another thread: it returns promptly with a code, and the process gives back what
 * the port held. And a dead port never looks like a quiet one, so a reader does not spin on it.
 */
@ExtendWith(OwnThread.class)
class FarEndFaultsTest extends OnPortPair {
    // Generous: the wake-up is immediate; a loaded machine may be slow to schedule the thread.
    private static final Duration PROMPTLY = Duration.ofSeconds(2);
    private static final Duration RESULT_LIMIT = Duration.ofSeconds(10);
    private static final int WRITE_SIZE = 1 << 20;  // far more than the pair holds
    private static final Duration READER_LOOP = Duration.ofSeconds(2);
    private static final int READER_TIMEOUT_MILLIS = 100;
    private static final double MOST_OF_A_CORE_USED = 0.05;

    /** What a blocked call returned, the code it left on its thread, and how long it took to end. */
    record Ended(int result, int code, Duration after) {}

    enum BlockedCall {
        READ("readSerial") {
            int call(long port) {
                return Serovix.readSerial(port, new byte[16], 0, 16);
            }
        },
        WRITE("writeSerial") {
            int call(long port) {
                return Serovix.writeSerial(port, new byte[WRITE_SIZE], 0, WRITE_SIZE);
            }
        };

        final String nativeName;

        BlockedCall(String nativeName) {
            this.nativeName = nativeName;
        }

        abstract int call(long port);
    }

    /**
     * How a blocked call is ended, with the code it fails with when nothing had moved; a call that
     * moved bytes first succeeds with their count, and the next call on the port fails with
     * `nextCode` instead.
     */
    enum Ending {
        VANISH("the far end vanishes", ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_NOT_CONNECTED),
        CLOSE("the port is closed", ERROR_OPERATION_ABORTED, ERROR_INVALID_HANDLE);

        final String what;
        final int code;
        final int nextCode;

        Ending(String what, int code, int nextCode) {
            this.what = what;
            this.code = code;
            this.nextCode = nextCode;
        }

        @Override
        public String toString() {
            return what;
        }
    }

    static Stream<Arguments> blockedCallsEndPromptlyWithACode() {
        final Stream.Builder<Arguments> cases = Stream.builder();
        for (BlockedCall call : BlockedCall.values()) {
            for (Ending ending : Ending.values()) cases.add(Arguments.of(call, ending));
        }
        return cases.build();
    }

    @ParameterizedTest(name = "{0} while {1}")
    @MethodSource
    void blockedCallsEndPromptlyWithACode(BlockedCall call, Ending ending) throws Exception {
        final ProcessBaseline before = ProcessBaseline.take();
        pair.setTimeouts(0, 0, 0, 0, 0);
        final LongConsumer end = ending == Ending.VANISH
                ? port -> pair.pty.hangUp()
                : port -> assertTrue(Serovix.closePort(port), Ports::lastError);
        final Ended ended = endBlocked(call, end);
        System.out.printf("FarEndFaultsTest: %s returned %d with code %d %d ms after %s%n",
                call.nativeName, ended.result(), ended.code(), ended.after().toMillis(), ending);
        assertTrue(ended.after().compareTo(PROMPTLY) < 0, () -> "ended only " + ended.after() + " later");
        if (ended.result() > 0) {
            // Only a write can have moved bytes while it was blocked.
            assertEquals(BlockedCall.WRITE, call);
            assertTrue(ended.result() < WRITE_SIZE && ended.code() == ERROR_SUCCESS,
                    () -> "a cut write gave " + ended);
            assertEquals(-1, call.call(pair.near), "the call after the cut write");
            Ports.assertLastError(ending.nextCode, "the call after the cut write");
        } else {
            assertEquals(call == BlockedCall.READ ? 0 : -1, ended.result(), call.nativeName);
            assertEquals(ending.code, ended.code(), call.nativeName + " ended by " + ending);
        }
        pair.close();
        before.assertGivenBack(call.nativeName + " ended by " + ending);
    }

    private Ended endBlocked(BlockedCall call, LongConsumer end) throws Exception {
        final long[] endedAt = {0};
        final OtherThread<Ended> blocked = OtherThread.start("blocked " + call.nativeName, () -> {
            final int result = call.call(pair.near);
            final int code = Serovix.getLastError();
            endedAt[0] = System.nanoTime();
            return new Ended(result, code, Duration.ZERO);
        });
        blocked.awaitBlockedIn(call.nativeName);
        final long start = System.nanoTime();
        OtherThread.start("ending", () -> {
            end.accept(pair.near);
            return null;
        }).result(RESULT_LIMIT);
        final Ended ended = blocked.result(RESULT_LIMIT);
        return new Ended(ended.result(), ended.code(), Duration.ofNanos(endedAt[0] - start));
    }

    @Test
    void aReaderThatRepeatsTimedOutReadsOnADeadPortIsToldAtOnceAndNeverSpins() throws Exception {
        pair.setTimeouts(0, 0, READER_TIMEOUT_MILLIS, 0, 0);
        pair.pty.hangUp();
        final ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        final long cpuStart = threads.getCurrentThreadCpuTime();
        final long start = System.nanoTime();
        final long end = start + READER_LOOP.toNanos();
        int timeouts = 0;
        int code = ERROR_SUCCESS;
        // The loop every reader has: a read that timed out is repeated, a failure ends it.
        while (System.nanoTime() < end) {
            final int count = Serovix.readSerial(pair.near, new byte[64], 0, 64);
            code = Serovix.getLastError();
            if (count != 0 || code != ERROR_SUCCESS) break;
            ++timeouts;
        }
        // Over the whole time the reader was given, as a reader told at once would sit idle.
        final long wall = Math.max(System.nanoTime() - start, READER_LOOP.toNanos());
        final double coreUsed = (double) (threads.getCurrentThreadCpuTime() - cpuStart) / wall;
        System.out.printf("FarEndFaultsTest: reader on a dead port: %d timeouts, code %d, %.2f%% of a "
                + "core over %d ms%n", timeouts, code, 100 * coreUsed, wall / 1_000_000);
        assertEquals(ERROR_DEVICE_NOT_CONNECTED, code, "after " + timeouts + " timed-out reads");
        assertTrue(coreUsed < MOST_OF_A_CORE_USED, () -> "the reader used " + coreUsed + " of a core");
        System.out.printf("FarEndFaultsTest: a loop calling on the dead port: %s%n", hotLoopCost());
    }

    /** What each call costs when a loop ignores the failures and calls on regardless. */
    private String hotLoopCost() {
        final int calls = 10_000;
        final long start = System.nanoTime();
        for (int i = 0; i < calls; ++i) Serovix.readSerial(pair.near, new byte[64], 0, 64);
        return (System.nanoTime() - start) / calls / 1000 + " us a call, returning at once";
    }
}
