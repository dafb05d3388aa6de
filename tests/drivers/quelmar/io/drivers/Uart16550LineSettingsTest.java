package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;

/** The 8250 driver's 16550s, two of them joined: every frame they make, and a rate they cannot. */
class Uart16550LineSettingsTest {
    private static SerialPort a;
    private static SerialPort b;

    @BeforeAll
    static void openPair() throws SerialPortException {
        a = SerialPort.open(Guest.PAIR_A);
        b = SerialPort.open(Guest.PAIR_B);
    }

    @AfterAll
    static void closePair() {
        if (a != null) a.close();
        if (b != null) b.close();
    }

    static List<LineSettings> frames() {
        return LineSettingsTable.everyFrame(300, 9600, 57600, 115200);
    }

    // QEMU passes whole bytes whatever the frame, so only values that fit the data bits are sent:
    // what a real line would carry.
    @ParameterizedTest(name = "{0}")
    @MethodSource("frames")
    void readsBackWhatWasSetAndCarriesBytesBothWays(LineSettings settings) throws Exception {
        a.configure(settings);
        b.configure(settings);
        assertEquals(settings, a.settings());
        assertEquals(settings, b.settings());
        Bytes.assertCrosses(a, b, settings.dataBits());
        Bytes.assertCrosses(b, a, settings.dataBits());
    }

    // The UART's clock allows 115200 at most; tcsetattr takes more and the driver then runs at
    // 115200, which the read-back shows.
    @ParameterizedTest(name = "{0} baud")
    @ValueSource(ints = {230400, 921600})
    void refusesARateTheUartCannotMakeAndKeepsTheSettings(int rate) throws Exception {
        final LineSettings before = LineSettings.parse("57600 7E1");
        a.configure(before);
        final SerialPortException refused = assertThrows(SerialPortException.class,
                () -> a.configure(before.withBaudRate(rate)));
        assertEquals(SerialPortException.Kind.INVALID_SETTING, refused.kind(), refused.getMessage());
        assertEquals(before, a.settings());
    }

    @Test
    void aRateTheUartMakesExactlyIsTaken() throws Exception {
        final LineSettings settings = LineSettings.parse("115200 8N1");
        a.configure(settings);
        assertEquals(settings, a.settings());
    }
}
