package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;
import static quelmar.io.Serovix.ERROR_FILE_NOT_FOUND;
import static quelmar.io.Serovix.NO_PORT;

/** Opening ports, and telling what went wrong. */
final class Ports {
    private Ports() {}

    /** A device name that exists nowhere. */
    static final String MISSING = "/dev/serovix-no-such-port";

    static long open(String name) {
        final long port = Serovix.openSerialPort(name);
        if (port == NO_PORT) fail("open " + name + ": " + lastError());
        return port;
    }

    /** The code getLastError gives now, with its text, for failure messages. */
    static String lastError() {
        final int code = Serovix.getLastError();
        final String text = Serovix.errorMessage(code);
        return "error " + code + (text == null ? "" : " (" + text.strip() + ")");
    }

    /**
     * Fails an open on another thread, so that ERROR_FILE_NOT_FOUND is cached while the calling
     * thread has no code of its own: what getLastError then reports comes from the cache alone.
     */
    static void leaveFileNotFoundCached() throws Exception {
        assertEquals(NO_PORT, (long) OtherThread.call(() -> Serovix.openSerialPort(MISSING)));
    }

    static void assertLastError(int expected, String what) {
        assertEquals(expected, Serovix.getLastError(), what);
    }

    static void assertFileNotFoundStillCached() {
        assertLastError(ERROR_FILE_NOT_FOUND, "the code cached before");
    }
}
