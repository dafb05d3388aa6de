package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import quelmar.io.LineSettings;
import quelmar.io.ModemStatus;
import quelmar.io.SerialPort;

/**
 * Configuring line settings leaves DTR and RTS as the program set them: a device that powers
 * itself from DTR, or resets on it, must not see them drop. Read through the 16550's loopback
 * mode, where DTR comes back as DSR and RTS as CTS.
 */
class LinesKeptByConfigureTest {
    @BeforeAll
    static void loopBack() throws Exception {
        Guest.ttyCtl("loopback", "on", Guest.LOOPBACK_UART);
    }

    @AfterAll
    static void endLoopBack() throws Exception {
        Guest.ttyCtl("loopback", "off", Guest.LOOPBACK_UART);
    }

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

    private static void assertLines(boolean dtr, boolean rts, ModemStatus status, String when) {
        assertEquals(dtr, status.dsr(), "DTR " + when + ": " + status);
        assertEquals(rts, status.cts(), "RTS " + when + ": " + status);
    }
}
