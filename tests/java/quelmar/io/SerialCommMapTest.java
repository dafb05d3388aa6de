package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The Windows listing: what reg query prints for the serial-comm map, read into ports. */
class SerialCommMapTest {
    private static final String KEY_LINE = "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

    static Stream<Arguments> readsEachStringValueAsAPort() {
        return Stream.of(
                arguments("as reg prints it, sorted by number",
                        "\r\n" + KEY_LINE + "\r\n"
                                + "    \\Device\\Serial0    REG_SZ    COM1\r\n"
                                + "    \\Device\\VCP0    REG_SZ    COM10\r\n"
                                + "    \\Device\\USBSER000    REG_SZ    COM4\r\n"
                                + "\r\n",
                        Arrays.asList("COM1", "Serial0", "COM4", "USBSER000", "COM10", "VCP0")),
                arguments("tabs, trailing blanks, bare line feeds, a name with spaces",
                        KEY_LINE + "\n"
                                + "\t\\Device\\Silabser0\tREG_SZ\tCOM7  \n"
                                + "  \\Device\\Vendor Serial 2      REG_SZ  COM12\t\n",
                        Arrays.asList("COM7", "Silabser0", "COM12", "Vendor Serial 2")),
                arguments("a name without the device prefix, values of other types, no data",
                        KEY_LINE + "\r\n"
                                + "    BthModem0    REG_SZ    COM5\r\n"
                                + "    \\Device\\Count    REG_DWORD    0x2\r\n"
                                + "    \\Device\\Serial1    REG_SZ\r\n"
                                + "    \\Device\\Serial2    REG_SZ    \r\n",
                        Arrays.asList("COM5", "BthModem0")),
                arguments("no ports: the key is missing",
                        "ERROR: The system was unable to find the specified registry key or value.\r\n",
                        Collections.emptyList()),
                arguments("reg did not run", "", Collections.emptyList()));
    }

    /** Ports as a flat list of name, description, name, description, ... */
    @ParameterizedTest(name = "{0}")
    @MethodSource
    void readsEachStringValueAsAPort(String title, String regQueryOutput, List<String> expected) {
        List<String> ports = new ArrayList<>();
        for (SerialPortInfo port : SerialCommMap.parse(regQueryOutput)) {
            assertEquals(Collections.emptyList(), port.byIdNames(), port.toString());
            ports.add(port.name());
            ports.add(port.description());
        }
        assertEquals(expected, ports);
    }
}
