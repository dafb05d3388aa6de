package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.ERROR_FILE_NOT_FOUND;
import static quelmar.io.Serovix.ERROR_SUCCESS;
import static quelmar.io.Serovix.MAXDWORD;
import static quelmar.io.Serovix.NO_PORT;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * What getLastError reports on a thread that failed earlier: the thread's own code describes its
 * last native call, so a later success or timeout on that thread is no failure.
 */
@ExtendWith(OwnThread.class)
class ThreadErrorCodeTest {
    /** A code the system has no text for. */
    private static final int CODE_WITHOUT_TEXT = 12345;

    @Test
    void aFailureIsReportedUntilTheThreadsNextCallAndNoLonger() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            assertEquals(NO_PORT, Serovix.openSerialPort(Ports.MISSING));
            Ports.assertLastError(ERROR_FILE_NOT_FOUND, "after the failed open");
            Ports.assertLastError(ERROR_FILE_NOT_FOUND, "asked again: the thread's code stands");

            final long port = Serovix.openSerialPort(pty.a);
            assertTrue(port != NO_PORT, Ports::lastError);
            try {
                Ports.assertLastError(ERROR_SUCCESS, "after the open");
                assertTrue(Serovix.setSerialTimeouts(port, MAXDWORD, 0, 0, 0, 0), Ports::lastError);
                assertEquals(0, Serovix.readSerial(port, new byte[8], 0, 8));
                Ports.assertLastError(ERROR_SUCCESS, "a read that found nothing");
                assertEquals(-1, Serovix.getSerial(port));
                Ports.assertLastError(ERROR_SUCCESS, "a byte read that found nothing");
            } finally {
                assertTrue(Serovix.closePort(port), Ports::lastError);
            }
        }
    }

    @Test
    void askingForATextLeavesTheThreadsCodeAsItWas() {
        assertNull(Serovix.errorMessage(CODE_WITHOUT_TEXT));
        Ports.assertLastError(ERROR_SUCCESS, "no native failed on this thread");

        assertEquals(NO_PORT, Serovix.openSerialPort(Ports.MISSING));
        assertNull(Serovix.errorMessage(CODE_WITHOUT_TEXT));
        assertNotNull(Serovix.errorMessage(ERROR_FILE_NOT_FOUND));
        Ports.assertLastError(ERROR_FILE_NOT_FOUND, "the open's code, not the text lookup's");
    }
}
