package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;

/** Holding and ending a break on each driver, or being told that the device cannot. */
class BreakSetTest {
    @FunctionalInterface
    interface PortName {
        String find() throws Exception;
    }

    static Stream<Arguments> drivers() {
        return Stream.of(
                Arguments.of("8250", (PortName) () -> Guest.PAIR_A, true),
                Arguments.of("ftdi_sio", (PortName) Guest::ftdiPort, true),
                // g_serial's ACM function offers no SEND_BREAK: cdc-acm answers EOPNOTSUPP.
                Arguments.of("cdc-acm", (PortName) Guest::acmPort, false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("drivers")
    void holdsAndEndsABreakWhereTheDeviceCan(String driver, PortName name, boolean canBreak)
            throws Exception {
        try (SerialPort port = SerialPort.open(name.find())) {
            port.configure(LineSettings.parse("115200 8N1"));
            if (canBreak) {
                port.setBreak(true);
                port.setBreak(false);
            } else {
                for (boolean on : new boolean[] {true, false}) {
                    final SerialPortException refused =
                            assertThrows(SerialPortException.class, () -> port.setBreak(on));
                    assertEquals(SerialPortException.Kind.NOT_SUPPORTED, refused.kind(),
                            refused.getMessage());
                }
            }
            // The port works on after the break, or after the refusal.
            assertEquals(LineSettings.parse("115200 8N1"), port.settings());
        }
    }
}
