package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;

/**
 * ftdi_sio takes every frame but one: it keeps 6 data bits at the size it had, without a word,
 * and a rate it cannot make falls back to 9600. The read-back shows both, and they are refused.
 */
class FtdiLineSettingsTest {
    private static final LineSettings START = LineSettings.parse("19200 8N1");
    private static SerialPort port;

    @BeforeAll
    static void open() throws Exception {
        port = SerialPort.open(Guest.ftdiPort());
    }

    @AfterAll
    static void close() {
        if (port != null) port.close();
    }

    static List<LineSettings> frames() {
        return LineSettingsTable.everyFrame(9600, 38400, 115200);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("frames")
    void readsBackEveryFrameItTakesAndRefusesTheOneItKeeps(LineSettings settings) throws Exception {
        port.configure(START);
        if (settings.dataBits() == 6) {
            assertRefused(settings);
        } else {
            port.configure(settings);
            assertEquals(settings, port.settings());
        }
    }

    @Test
    void refusesARateItCannotMake() throws Exception {
        port.configure(START);
        assertRefused(START.withBaudRate(4_000_000));
    }

    private static void assertRefused(LineSettings settings) throws Exception {
        final SerialPortException refused =
                assertThrows(SerialPortException.class, () -> port.configure(settings));
        assertEquals(SerialPortException.Kind.INVALID_SETTING, refused.kind(), refused.getMessage());
        assertEquals(START, port.settings(), "kept after refusing " + settings);
    }
}
