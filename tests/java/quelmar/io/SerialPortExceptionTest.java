package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** A kind prints as its constant, for programs and logs; messages say it in words, for people. */
class SerialPortExceptionTest {

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "NO_SUCH_PORT,  no such port",
        "PORT_BUSY,     port busy or no permission",
        "NO_PERMISSION, no permission",
        "DEVICE_GONE,   device gone",
    })
    void aKindPrintsAsItsNameAndMessagesSayItInWords(SerialPortException.Kind kind, String words) {
        assertEquals(kind.name(), kind.toString());
        assertEquals(words, kind.description());
        assertEquals("COM3: " + words + " (5: Access is denied.)",
                new SerialPortException("COM3", kind, 5, "Access is denied.\r\n").getMessage());
        assertEquals("rfc2217://host:2217: " + words + " (the server hung up)",
                new SerialPortException("rfc2217://host:2217", kind, "the server hung up", null).getMessage());
    }
}
