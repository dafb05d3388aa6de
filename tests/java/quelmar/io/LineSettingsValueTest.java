package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** Line settings as values: the shorthand both ways, and what no port could take refused. */
class LineSettingsValueTest {

    @ParameterizedTest(name = "\"{0}\"")
    @CsvSource(delimiter = '|', value = {
        // shorthand | printed | baud rate | data bits | parity | stop bits
        "115200 8N1 | 115200 8N1 | 115200 | 8 | NONE  | ONE",
        "9600 7E2   | 9600 7E2   | 9600   | 7 | EVEN  | TWO",
        "300 5N1.5  | 300 5N1.5  | 300    | 5 | NONE  | ONE_POINT_FIVE",
        "19200 8o1  | 19200 8O1  | 19200  | 8 | ODD   | ONE",
        "1200 6M1   | 1200 6M1   | 1200   | 6 | MARK  | ONE",
        "' 250000  7s2 ' | 250000 7S2 | 250000 | 7 | SPACE | TWO",
        "2147483647 8N1 | 2147483647 8N1 | 2147483647 | 8 | NONE | ONE",
    })
    void theShorthandParsesAndPrints(String shorthand, String printed, int baudRate, int dataBits,
            Parity parity, StopBits stopBits) {
        final LineSettings settings = LineSettings.parse(shorthand);
        assertEquals(LineSettings.of(baudRate, dataBits, parity, stopBits), settings);
        assertEquals(printed, settings.toString());
        assertEquals(FlowControl.NONE, settings.flowControl());
        assertEquals(settings, LineSettings.parse(settings.toString()), "printed, then parsed");
    }

    @ParameterizedTest(name = "\"{0}\"")
    @ValueSource(strings = {"", "115200", "8N1", "115200 9N1", "115200 4N1", "115200 8X1",
        "115200 8N3", "115200 8N1.5", "300 5N2", "0 8N1", "-9600 8N1", "2147483648 8N1",
        "99999999999 8N1", "115200 8N1 extra", "115200 88N1"})
    void whatNoPortTakesIsRefused(String shorthand) {
        assertThrows(IllegalArgumentException.class, () -> LineSettings.parse(shorthand));
    }

    @Test
    void theFactoryRefusesTooAndChangesKeepTheRest() {
        assertThrows(IllegalArgumentException.class,
                () -> LineSettings.of(115200, 9, Parity.NONE, StopBits.ONE));
        assertThrows(IllegalArgumentException.class,
                () -> LineSettings.of(-1, 8, Parity.NONE, StopBits.ONE));
        assertThrows(NullPointerException.class,
                () -> LineSettings.of(9600, 8, null, StopBits.ONE));
        final LineSettings settings = LineSettings.parse("9600 7E2");
        assertThrows(IllegalArgumentException.class, () -> settings.withBaudRate(0));

        assertEquals("57600 7E2", settings.withBaudRate(57600).toString());
        assertEquals("9600 7E2, no flow control", settings.describe());
        assertEquals("9600 7E2, flow control as the system has it",
                settings.withFlowControl(FlowControl.SYSTEM).describe());
    }

    @Test
    void eachValueChangesAloneAndIsCheckedAsTheFactoryChecksIt() {
        final LineSettings settings = LineSettings.parse("9600 7E2").withFlowControl(FlowControl.SYSTEM);
        assertEquals(LineSettings.parse("9600 8E2").withFlowControl(FlowControl.SYSTEM),
                settings.withDataBits(8));
        assertEquals(LineSettings.parse("9600 7O2").withFlowControl(FlowControl.SYSTEM),
                settings.withParity(Parity.ODD));
        assertEquals(LineSettings.parse("9600 7E1").withFlowControl(FlowControl.SYSTEM),
                settings.withStopBits(StopBits.ONE));
        assertEquals(LineSettings.parse("300 5N1.5"),
                LineSettings.parse("300 5N1").withStopBits(StopBits.ONE_POINT_FIVE));

        assertThrows(IllegalArgumentException.class, () -> settings.withDataBits(9));
        assertThrows(IllegalArgumentException.class, () -> settings.withDataBits(4));
        assertThrows(IllegalArgumentException.class, () -> settings.withDataBits(5), "2 stop bits");
        assertThrows(IllegalArgumentException.class, () -> settings.withStopBits(StopBits.ONE_POINT_FIVE));
        assertThrows(IllegalArgumentException.class,
                () -> LineSettings.parse("300 5N1.5").withDataBits(6), "1.5 stop bits");
        assertThrows(NullPointerException.class, () -> settings.withParity(null));
        assertThrows(NullPointerException.class, () -> settings.withStopBits(null));
    }

    @Test
    void theHandshakingReadBackIsDescribedInWords() {
        final int[] readBack = {19200, 8, Serovix.ONESTOPBIT, Serovix.NOPARITY,
            Serovix.HANDSHAKE_XON_XOFF_OUTPUT | Serovix.HANDSHAKE_XON_XOFF_INPUT};
        assertEquals("19200 8N1, flow control as the system has it (XON/XOFF output, XON/XOFF input)",
                LineSettings.ofReadBack(readBack, FlowControl.SYSTEM).describe());
        readBack[Serovix.SETTING_HANDSHAKE] = Serovix.HANDSHAKE_RTS_TOGGLE | Serovix.HANDSHAKE_DSR_SENSITIVITY;
        assertEquals("19200 8N1, flow control as the system has it (RTS toggle, DSR sensitivity)",
                LineSettings.ofReadBack(readBack, FlowControl.SYSTEM).describe());
    }
}
