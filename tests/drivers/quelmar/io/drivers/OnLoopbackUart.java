package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import quelmar.io.ModemStatus;
import quelmar.io.SerialPort;
import quelmar.io.ToldLines;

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

    /**
     * Sets a line listener on a port whose DTR and RTS are low, then raises and lowers RTS and
     * DTR in turn: it hears CTS and DSR follow, one change each, and nothing more.
     */
    static void assertListenerHearsCtsAndDsrFollow(SerialPort port) throws Exception {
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
        told.expectNothing(500, "while nothing changes");
    }
}
