package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;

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
}
