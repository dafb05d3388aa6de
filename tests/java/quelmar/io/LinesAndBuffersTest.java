package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.time.Duration;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Modem lines, break, drain and purge through SerialPort, on a pty that has no modem lines. */
@ExtendWith(OwnThread.class)
class LinesAndBuffersTest extends OnSerialPortPair {
    private static final long ARRIVAL_MILLIS = 300;
    private static final int WRITE_WAIT_MILLIS = 1000;
    private static final int PURGES = 3;
    private static final Duration RESULT_LIMIT = Duration.ofSeconds(10);

    /** A SerialPort method. */
    interface PortCall {
        void call(SerialPort port) throws Exception;
    }

    static Stream<Arguments> theModemLinesAreNotSupportedWithoutModemLines() {
        return Stream.of(
                arguments("setDtr", (PortCall) port -> port.setDtr(true)),
                arguments("setRts", (PortCall) port -> port.setRts(false)),
                arguments("modemStatus", (PortCall) SerialPort::modemStatus));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void theModemLinesAreNotSupportedWithoutModemLines(String name, PortCall call) {
        final SerialPortException failure =
                assertThrows(SerialPortException.class, () -> call.call(near));
        assertEquals(SerialPortException.Kind.NOT_SUPPORTED, failure.kind(), failure::getMessage);
        assertEquals(Serovix.ERROR_NOT_SUPPORTED, failure.code());
    }

    @Test
    void breakAndDrainWorkAndPurgingDiscardsWhatArrived() throws Exception {
        near.setBreak(true);
        near.setBreak(false);
        far.write(new byte[] {1, 2, 3});
        far.drain();
        Thread.sleep(ARRIVAL_MILLIS);
        near.purge(Purge.INPUT, Purge.OUTPUT);

        near.setTimeouts(Timeouts.firstByteOrMillis((int) ARRIVAL_MILLIS));
        assertEquals(0, near.read(new byte[8]), "bytes left after the purge");
        far.write(new byte[] {4});
        final byte[] after = new byte[1];
        assertEquals(1, near.read(after));
        assertEquals(4, after[0]);
        assertThrows(IllegalArgumentException.class, () -> near.purge());
    }

    /**
     * A purge only discards: a write that waits for room while another thread purges goes on, and
     * ends as its timeout says, with what went out; it is neither aborted nor failed.
     */
    @Test
    void aPurgeFromAnotherThreadLeavesAWaitingWriteAlone() throws Exception {
        final byte[] data = new byte[1 << 20];  // far more than the pair holds
        near.setTimeouts(Timeouts.blocking().withWriteTimeoutMillis(WRITE_WAIT_MILLIS));
        final OtherThread<Integer> writing = OtherThread.start("writing", () -> near.write(data));
        writing.awaitBlockedIn("writeSerial");
        for (int purge = 0; purge < PURGES; ++purge) near.purge(Purge.INPUT, Purge.OUTPUT);
        final int written = writing.result(RESULT_LIMIT);
        assertTrue(written > 0 && written < data.length, "a write of " + written + " bytes");
    }
}
