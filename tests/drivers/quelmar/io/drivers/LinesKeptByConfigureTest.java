package quelmar.io.drivers;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;

/**
 * Configuring line settings leaves DTR and RTS as the program set them: a device that powers
 * itself from DTR, or resets on it, must not see them drop. Read through the 16550's loopback
 * mode.
 */
class LinesKeptByConfigureTest extends OnLoopbackUart {
    @ParameterizedTest(name = "DTR {0}, RTS {1}")
    @CsvSource({"true, true", "true, false", "false, true"})
    void configureKeepsTheLinesAsSet(boolean dtr, boolean rts) throws Exception {
        final LineSettings settings = LineSettings.parse("115200 8N1");
        try (SerialPort port = SerialPort.open(Guest.LOOPBACK_UART)) {
            port.setDtr(dtr);
            port.setRts(rts);
            port.configure(settings);
            assertLines(dtr, rts, port.modemStatus(), "after configure");
            port.configure(settings);
            assertLines(dtr, rts, port.modemStatus(), "after the same configure again");
        }
    }

}
