package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import quelmar.io.ModemStatus;

/**
 * Checks on the 16550 held in its loopback mode, where the UART reads its own outputs: DTR comes
 * back as DSR and RTS as CTS.
 */
abstract class OnLoopbackUart {
    @BeforeAll
    static void loopBack() throws Exception {
        Guest.ttyCtl("loopback", "on", Guest.LOOPBACK_UART);
    }

    @AfterAll
    static void endLoopBack() throws Exception {
        Guest.ttyCtl("loopback", "off", Guest.LOOPBACK_UART);
    }

    static void assertLines(boolean dtr, boolean rts, ModemStatus status, String when) {
        assertEquals(dtr, status.dsr(), "DTR " + when + ": " + status);
        assertEquals(rts, status.cts(), "RTS " + when + ": " + status);
    }
}
