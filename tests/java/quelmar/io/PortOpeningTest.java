package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.ERROR_ACCESS_DENIED;
import static quelmar.io.Serovix.NO_PORT;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/** A port belongs to one opener at a time, and is free again as soon as it is closed. */
@ExtendWith(OwnThread.class)
class PortOpeningTest {

    @Test
    void anOpenPortIsRefusedToASecondOpenerUntilClosed() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            final long port = Ports.open(pty.a);
            assertEquals(NO_PORT, Serovix.openSerialPort(pty.a));
            assertEquals(ERROR_ACCESS_DENIED, Serovix.getLastError());

            assertTrue(Serovix.closePort(port), Ports::lastError);
            assertTrue(Serovix.closePort(Ports.open(pty.a)), Ports::lastError);
        }
    }
}
