package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertFalse;

import org.junit.jupiter.api.Test;
import quelmar.io.ModemStatus;
import quelmar.io.SerialPort;
import quelmar.io.ToldLines;

/**
 * On cdc-acm the far end's own state shows: DSR and CD are on while the gadget's tty is open, as
 * modemStatus reads them and as a line listener is told.
 */
class CdcAcmModemLinesTest {
    private static final long FOLLOW_LIMIT_MILLIS = 5_000;

    @Test
    void dsrAndCdFollowTheFarEndOpeningAndClosing() throws Exception {
        try (SerialPort port = SerialPort.open(Guest.acmPort())) {
            for (int round = 1; round <= 2; ++round) {
                awaitDsrAndCd(port, false, "with the gadget closed, round " + round);
                final SerialPort gadget = SerialPort.open(Guest.GADGET);
                try {
                    awaitDsrAndCd(port, true, "with the gadget open, round " + round);
                } finally {
                    gadget.close();
                }
            }
            awaitDsrAndCd(port, false, "with the gadget closed at the end");
        }
    }

    @Test
    void aLineListenerHearsDsrAndCdAsTheFarEndOpensAndCloses() throws Exception {
        try (SerialPort port = SerialPort.open(Guest.acmPort())) {
            awaitDsrAndCd(port, false, "with the gadget closed");
            final ToldLines told = new ToldLines();
            final ModemStatus first = port.onLineChange(told).orElseThrow();
            assertFalse(first.dsr() || first.cd(), () -> "DSR and CD off at the start: " + first);
            for (int round = 1; round <= 2; ++round) {
                final SerialPort gadget = SerialPort.open(Guest.GADGET);
                try {
                    told.expect(ModemStatus.Line.DSR, true, "as the gadget opens, round " + round);
                    told.expect(ModemStatus.Line.CD, true, "as the gadget opens, round " + round);
                } finally {
                    gadget.close();
                }
                told.expect(ModemStatus.Line.DSR, false, "as the gadget closes, round " + round);
                told.expect(ModemStatus.Line.CD, false, "as the gadget closes, round " + round);
            }
        }
    }

    private static void awaitDsrAndCd(SerialPort port, boolean on, String when) throws Exception {
        final ModemStatus[] last = new ModemStatus[1];
        Guest.await("DSR and CD " + (on ? "on" : "off") + " " + when, FOLLOW_LIMIT_MILLIS, () -> {
            last[0] = port.modemStatus();
            return last[0].dsr() == on && last[0].cd() == on;
        });
    }
}
