package quelmar.io.drivers;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;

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
            assertListenerHearsCtsAndDsrFollow(port);
        }
    }
}
