package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;

/**
 * cdc-acm hands every frame and rate to the device (SET_LINE_CODING) and reads back what it set;
 * the bytes go over USB whatever the frame. The gadget's tty has no line of its own to set.
 */
class CdcAcmLineSettingsTest {
    private static SerialPort port;
    private static SerialPort gadget;

    @BeforeAll
    static void open() throws Exception {
        port = SerialPort.open(Guest.acmPort());
        gadget = SerialPort.open(Guest.GADGET);
        gadget.configure(LineSettings.parse("9600 8N1"));
    }

    @AfterAll
    static void close() {
        if (port != null) port.close();
        if (gadget != null) gadget.close();
    }

    static List<LineSettings> frames() {
        return LineSettingsTable.everyFrame(1200, 115200, 921600, 3_000_000);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("frames")
    void readsBackEveryFrameAndCarriesBytesBothWays(LineSettings settings) throws Exception {
        port.configure(settings);
        assertEquals(settings, port.settings());
        Bytes.assertCrosses(port, gadget, settings.dataBits());
        Bytes.assertCrosses(gadget, port, settings.dataBits());
    }
}
