package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Which ports a match finds, among ports shaped as the listings give them. */
class PortMatchTest {
    private static final SerialPortInfo FTDI = new SerialPortInfo("/dev/ttyUSB0",
            "FT232R USB UART (FTDI)", 0x0403, 0x6001, "FTDI", "FT232R USB UART", "A50285BI",
            Collections.singletonList("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    private static final SerialPortInfo OTHER_FTDI = new SerialPortInfo("/dev/ttyUSB1",
            "FT232R USB UART (FTDI)", 0x0403, 0x6001, "FTDI", "FT232R USB UART", "B7730012",
            Collections.<String>emptyList());
    private static final SerialPortInfo CH340 = new SerialPortInfo("/dev/ttyUSB10",
            "USB serial device 1a86:7523", 0x1a86, 0x7523, null, null, null,
            Collections.<String>emptyList());
    private static final SerialPortInfo UART = new SerialPortInfo("/dev/ttyS0", "serial", null,
            null, null, null, null, Collections.<String>emptyList());
    private static final SerialPortInfo COM3 = new SerialPortInfo("COM3", "VCP0", null, null,
            null, null, null, Collections.<String>emptyList());
    private static final List<SerialPortInfo> PORTS = Arrays.asList(FTDI, OTHER_FTDI, CH340, UART, COM3);

    static Stream<Arguments> findsThePortsWithEveryPropertyAskedFor() {
        return Stream.of(
                arguments(PortMatch.any(), PORTS),
                arguments(PortMatch.usb(0x0403, 0x6001), Arrays.asList(FTDI, OTHER_FTDI)),
                arguments(PortMatch.usb(0x0403, 0x6015), List.of()),
                arguments(PortMatch.usb(0x0403, 0x6001).withSerialNumber("B7730012"), List.of(OTHER_FTDI)),
                arguments(PortMatch.usb(0x1a86, 0x7523).withSerialNumber("A50285BI"), List.of()),
                // exactly: neither a part of it nor another case
                arguments(PortMatch.serialNumber("A50285B"), List.of()),
                arguments(PortMatch.serialNumber("a50285bi"), List.of()),
                arguments(PortMatch.byIdName("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), List.of(FTDI)),
                arguments(PortMatch.byIdName("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), List.of(FTDI)),
                arguments(PortMatch.byIdName("usb-FTDI_FT232R_USB_UART_A50285BI"), List.of()),
                arguments(PortMatch.description("ft232r"), Arrays.asList(FTDI, OTHER_FTDI)),
                arguments(PortMatch.description("1A86:7523"), List.of(CH340)),
                arguments(PortMatch.name("/dev/ttyUSB*"), Arrays.asList(FTDI, OTHER_FTDI, CH340)),
                arguments(PortMatch.name("/dev/ttyUSB?"), Arrays.asList(FTDI, OTHER_FTDI)),
                arguments(PortMatch.name("/dev/ttyS0"), List.of(UART)),
                arguments(PortMatch.name("/dev/tty"), List.of()),
                arguments(PortMatch.name("COM*"), List.of(COM3)),
                arguments(PortMatch.name("com*"), List.of()),
                // the rest of a pattern is taken as it is, regular expressions' signs too
                arguments(PortMatch.name("/dev/tty.*"), List.of()),
                arguments(PortMatch.name("/dev/ttyUSB*").withDescription("FTDI").withSerialNumber("A50285BI"), List.of(FTDI)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void findsThePortsWithEveryPropertyAskedFor(PortMatch match, List<SerialPortInfo> expected) {
        assertEquals(expected, match.in(PORTS));
    }

    @Test
    void wantingOnePortTellsNoneAndSeveralApart() throws Exception {
        assertEquals(CH340, PortMatch.usb(0x1a86, 0x7523).only(PORTS));

        final SerialPortException none =
                assertThrows(SerialPortException.class, () -> PortMatch.serialNumber("X1").only(PORTS));
        assertEquals(SerialPortException.Kind.NO_SUCH_PORT, none.kind());
        assertTrue(none.getMessage().startsWith("serial X1: no such port (no port matches; the ports: "
                + "/dev/ttyUSB0: FT232R USB UART (FTDI), USB 0403:6001, serial A50285BI"), none.getMessage());

        final SerialPortException several =
                assertThrows(SerialPortException.class, () -> PortMatch.usb(0x0403, 0x6001).only(PORTS));
        assertEquals(SerialPortException.Kind.FAILED, several.kind());
        assertTrue(several.getMessage().startsWith("usb 0403:6001: failed (2 ports match where one was "
                + "wanted: /dev/ttyUSB0: "), several.getMessage());
        assertTrue(several.getMessage().contains("/dev/ttyUSB1: "), several.getMessage());

        assertEquals(FTDI, PortMatch.usb(0x0403, 0x6001).first(PORTS));
        final SerialPortException nothingListed = assertThrows(SerialPortException.class,
                () -> PortMatch.any().first(List.of()));
        assertEquals("any port: no such port (no port matches; this machine lists no serial port)",
                nothingListed.getMessage());
    }

    @Test
    void isAValueThatPrintsWhatItAsks() {
        final PortMatch match = PortMatch.usb(0x0403, 0x6001).withSerialNumber("A50285BI");
        assertEquals(match, PortMatch.serialNumber("A50285BI").withUsb(0x0403, 0x6001));
        assertEquals(match.hashCode(), PortMatch.serialNumber("A50285BI").withUsb(0x0403, 0x6001).hashCode());
        assertNotEquals(match, PortMatch.usb(0x0403, 0x6001));
        assertEquals("usb 0403:6001, serial A50285BI", match.toString());
        assertEquals("by-id x, description \"FT232\", name COM*",
                PortMatch.byIdName("x").withDescription("FT232").withName("COM*").toString());
        assertEquals("any port", PortMatch.any().toString());
        assertThrows(IllegalArgumentException.class, () -> PortMatch.usb(0x10000, 1));
        assertThrows(IllegalArgumentException.class, () -> PortMatch.usb(1, -1));
        assertThrows(NullPointerException.class, () -> PortMatch.name(null));
    }
}
