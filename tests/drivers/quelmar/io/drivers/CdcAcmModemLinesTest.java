package quelmar.io.drivers;

import org.junit.jupiter.api.Test;
import quelmar.io.ModemStatus;
import quelmar.io.SerialPort;

/** On cdc-acm the far end's own state shows: DSR and CD are on while the gadget's tty is open. */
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

    private static void awaitDsrAndCd(SerialPort port, boolean on, String when) throws Exception {
        final ModemStatus[] last = new ModemStatus[1];
        Guest.await("DSR and CD " + (on ? "on" : "off") + " " + when, FOLLOW_LIMIT_MILLIS, () -> {
            last[0] = port.modemStatus();
            return last[0].dsr() == on && last[0].cd() == on;
        });
    }
}
