package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static quelmar.io.Serovix.ERROR_ACCESS_DENIED;
import static quelmar.io.Serovix.ERROR_DEVICE_NOT_CONNECTED;
import static quelmar.io.Serovix.ERROR_FILE_NOT_FOUND;
import static quelmar.io.Serovix.ERROR_INVALID_FUNCTION;
import static quelmar.io.Serovix.ERROR_INVALID_HANDLE;
import static quelmar.io.Serovix.ERROR_INVALID_PARAMETER;
import static quelmar.io.Serovix.ERROR_NOT_SUPPORTED;
import static quelmar.io.Serovix.ERROR_OPERATION_ABORTED;
import static quelmar.io.Serovix.ERROR_PATH_NOT_FOUND;
import static quelmar.io.Serovix.ERROR_SUCCESS;
import static quelmar.io.Serovix.NO_PORT;

import java.util.HashMap;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** How a failure's code reaches Java, and the system's text for it. */
@ExtendWith(OwnThread.class)
class ErrorReportingTest {

    @Test
    void aFailedOpenIsReportedOnceToWhicheverThreadAsks() throws Exception {
        assertEquals(NO_PORT, Serovix.openSerialPort(Ports.MISSING));
        assertEquals(ERROR_FILE_NOT_FOUND, Serovix.getLastError());
        assertEquals(ERROR_SUCCESS, (int) OtherThread.call(Serovix::getLastError),
                "the code was read once; that thread has none of its own");

        Ports.leaveFileNotFoundCached();
        assertEquals(ERROR_FILE_NOT_FOUND, (int) OtherThread.call(Serovix::getLastError),
                "the cached code is the process's, not the failing thread's");
    }

    static Stream<Arguments> openRefusesWithTheCodeThatSaysWhy() {
        return Stream.of(
                arguments(Ports.MISSING, ERROR_FILE_NOT_FOUND),
                arguments("/dev/null/port", ERROR_PATH_NOT_FOUND),
                arguments("", ERROR_PATH_NOT_FOUND),
                arguments("/dev/null", ERROR_INVALID_FUNCTION));
    }

    @ParameterizedTest(name = "\"{0}\" gives {1}")
    @MethodSource
    void openRefusesWithTheCodeThatSaysWhy(String name, int code) {
        assertEquals(NO_PORT, Serovix.openSerialPort(name));
        assertEquals(code, Serovix.getLastError());
    }

    @Test
    void openOfNoNameClearsTheCachedCode() throws Exception {
        Ports.leaveFileNotFoundCached();
        assertEquals(NO_PORT, Serovix.openSerialPort(null));
        assertEquals(ERROR_SUCCESS, Serovix.getLastError());
    }

    @Test
    void everyCodeTheLibraryGivesHasItsOwnSystemText() {
        final int[] codes = {ERROR_INVALID_FUNCTION, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
            ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_SUPPORTED,
            ERROR_INVALID_PARAMETER, ERROR_OPERATION_ABORTED, ERROR_DEVICE_NOT_CONNECTED};
        final Map<String, Integer> codeOfText = new HashMap<>();
        for (int code : codes) {
            final String text = Serovix.errorMessage(code);
            assertNotNull(text, "text of " + code);
            assertTrue(text.endsWith("\r\n"), () -> "text of " + code + " ends the line: " + text);
            assertFalse(text.isBlank(), "text of " + code);
            final Integer other = codeOfText.put(text, code);
            assertNull(other, () -> "codes " + other + " and " + code + " share their text");
        }
    }

    @Test
    void theCodeForNoErrorHasNoText() {
        assertNull(Serovix.errorMessage(ERROR_SUCCESS));
    }
}
