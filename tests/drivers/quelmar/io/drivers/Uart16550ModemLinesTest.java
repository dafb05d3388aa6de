package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import quelmar.io.LineSettings;
import quelmar.io.ModemStatus;
import quelmar.io.SerialPort;
import quelmar.io.ToldLines;

/**
 * The modem lines of a 16550 in its loopback mode: what setDtr and setRts do to a real driver,
 * read back through modemStatus and told to a line listener.
 */
class Uart16550ModemLinesTest extends OnLoopbackUart {
    @ParameterizedTest(name = "DTR {0}, RTS {1}")
    @CsvSource({"false, false", "true, false", "false, true", "true, true", "false, false"})
    void dtrComesBackAsDsrAndRtsAsCts(boolean dtr, boolean rts) throws Exception {
        try (SerialPort port = SerialPort.open(Guest.LOOPBACK_UART)) {
            port.configure(LineSettings.parse("115200 8N1"));
            port.setDtr(dtr);
            port.setRts(rts);
            assertLines(dtr, rts, port.modemStatus(), "as set");
        }
    }

    @Test
    void aLineListenerHearsCtsAndDsrFollowRtsAndDtr() throws Exception {
        try (SerialPort port = SerialPort.open(Guest.LOOPBACK_UART)) {
            port.configure(LineSettings.parse("115200 8N1"));
            port.setDtr(false);
            port.setRts(false);
            final ToldLines told = new ToldLines();
            final ModemStatus first = port.onLineChange(told).orElseThrow();
            assertLines(false, false, first, "low at the start");
            port.setRts(true);
            assertLines(false, true, told.expect(ModemStatus.Line.CTS, true, "after RTS on").lines(), "told");
            port.setDtr(true);
            assertLines(true, true, told.expect(ModemStatus.Line.DSR, true, "after DTR on").lines(), "told");
            port.setRts(false);
            told.expect(ModemStatus.Line.CTS, false, "after RTS off");
            port.setDtr(false);
            final ModemStatus last = told.expect(ModemStatus.Line.DSR, false, "after DTR off").lines();
            assertEquals(first, last, "the lines as at the start");
            told.expectNothing(200, "while nothing changes");
        }
    }
}
