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
 * The modem lines of a 16550 in its loopback mode, where the UART reads its own outputs: DTR
 * comes back as DSR and RTS as CTS. What setDtr and setRts do to a real driver, read back through
 * modemStatus.
 */
class Uart16550ModemLinesTest {
    @BeforeAll
    static void loopBack() throws Exception {
        Guest.ttyCtl("loopback", "on", Guest.LOOPBACK_UART);
    }

    @AfterAll
    static void endLoopBack() throws Exception {
        Guest.ttyCtl("loopback", "off", Guest.LOOPBACK_UART);
    }

    @ParameterizedTest(name = "DTR {0}, RTS {1}")
    @CsvSource({"false, false", "true, false", "false, true", "true, true", "false, false"})
    void dtrComesBackAsDsrAndRtsAsCts(boolean dtr, boolean rts) throws Exception {
        try (SerialPort port = SerialPort.open(Guest.LOOPBACK_UART)) {
            port.configure(LineSettings.parse("115200 8N1"));
            port.setDtr(dtr);
            port.setRts(rts);
            final ModemStatus status = port.modemStatus();
            assertEquals(dtr, status.dsr(), status.toString());
            assertEquals(rts, status.cts(), status.toString());
        }
    }
}
