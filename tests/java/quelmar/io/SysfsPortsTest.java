package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.MethodSource;

/** The Linux listing, on fake sysfs trees shaped like those of real machines. */
class SysfsPortsTest {
    /** The 8250 driver's port types: none found, and the common 16550A. */
    private static final int NO_UART = 0;
    private static final int UART_16550A = 4;

    @TempDir
    Path root;
    FakeSysfs tree;

    @BeforeEach
    void makeTree() throws IOException {
        tree = new FakeSysfs(root);
    }

    @Test
    void listsEachPortWithWhatItsDeviceTellsInNaturalOrder() throws IOException {
        Path ftdi = tree.usbDevice("pci0000:00/0000:00:14.0/usb1/1-2", 0x0403, 0x6001, "FTDI",
                "FT232R USB UART", "A50285BI");
        tree.usbSerialTty(tree.usbInterface(ftdi, 0, "ftdi_sio"), "ttyUSB10", "ftdi_sio");
        String ftdiById = tree.byId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB10");

        Path ch340 = tree.usbDevice("pci0000:00/0000:00:14.0/usb1/1-4", 0x1a86, 0x7523, null, null, null);
        tree.usbSerialTty(tree.usbInterface(ch340, 0, "ch341"), "ttyUSB2", "ch341");

        // CDC ACM: the tty hangs off the control interface; the data interface has none.
        Path arduino = tree.usbDevice("pci0000:00/0000:00:14.0/usb1/1-1/1-1.3", 0x2341, 0x0043,
                "Arduino (www.arduino.cc)", "Arduino Uno", "75735323130351E0E1C1");
        tree.tty("ttyACM0", tree.usbInterface(arduino, 0, "cdc_acm"), null);
        tree.usbInterface(arduino, 1, "cdc_acm");
        String arduinoById = tree.byId("usb-Arduino__www.arduino.cc__0043_75735323130351E0E1C1-if00", "ttyACM0");

        // Since Linux 6.5 the generic serial layer's port and controller devices sit in between.
        Path pnp = tree.device("pnp0/00:01", "pnp", "serial");
        tree.tty("ttyS0", tree.child(tree.child(pnp, "00:01:0", "serial-base", "ctrl"),
                "00:01:0.0", "serial-base", "port"), UART_16550A);
        Path legacy = tree.device("platform/serial8250", "platform", "serial8250");
        Path legacyControl = tree.child(legacy, "serial8250:0", "serial-base", "ctrl");
        for (int n = 1; n <= 3; n++) {
            tree.tty("ttyS" + n, tree.child(legacyControl, "serial8250:0." + n, "serial-base", "port"), NO_UART);
        }

        tree.virtualTty("tty0");
        tree.virtualTty("console");
        tree.virtualTty("ptmx");
        tree.ttyOfAVanishedDevice("ttyUSB5");
        tree.byId("usb-Prolific_USB-Serial_Controller-if00-port0", "ttyUSB7");  // left behind

        assertEquals(Arrays.asList(
                new SerialPortInfo(tree.devName("ttyACM0"), "Arduino Uno (Arduino (www.arduino.cc))",
                        0x2341, 0x0043, "Arduino (www.arduino.cc)", "Arduino Uno",
                        "75735323130351E0E1C1", Collections.singletonList(arduinoById)),
                new SerialPortInfo(tree.devName("ttyS0"), "serial", null, null, null, null, null,
                        Collections.<String>emptyList()),
                new SerialPortInfo(tree.devName("ttyUSB2"), "USB serial device 1a86:7523",
                        0x1a86, 0x7523, null, null, null, Collections.<String>emptyList()),
                new SerialPortInfo(tree.devName("ttyUSB10"), "FT232R USB UART (FTDI)", 0x0403, 0x6001,
                        "FTDI", "FT232R USB UART", "A50285BI", Collections.singletonList(ftdiById))),
                SysfsPorts.scan(tree.sys, tree.dev));
    }

    /** Where the kernel puts the 8250 driver's legacy port slots. */
    enum LegacySlot {
        ON_THE_PLATFORM_DEVICE {
            @Override
            Path device(FakeSysfs tree) throws IOException {
                return tree.device("platform/serial8250", "platform", "serial8250");
            }
        },
        BELOW_THE_GENERIC_SERIAL_LAYER {
            @Override
            Path device(FakeSysfs tree) throws IOException {
                Path control = tree.child(tree.device("platform/serial8250", "platform", "serial8250"),
                        "serial8250:0", "serial-base", "ctrl");
                return tree.child(control, "serial8250:0.1", "serial-base", "port");
            }
        };

        abstract Path device(FakeSysfs tree) throws IOException;
    }

    @ParameterizedTest
    @EnumSource(LegacySlot.class)
    void aLegacySlotIsListedOnlyWhereAUartAnswered(LegacySlot slot) throws IOException {
        Path device = slot.device(tree);
        tree.tty("ttyS1", device, NO_UART);
        tree.tty("ttyS0", device, UART_16550A);
        assertEquals(Collections.singletonList(new SerialPortInfo(tree.devName("ttyS0"), "serial8250",
                null, null, null, null, null, Collections.<String>emptyList())),
                SysfsPorts.scan(tree.sys, tree.dev));
    }

    @Test
    void portsOfOneAdapterAreToldApartByTheirInterface() throws IOException {
        Path dual = tree.usbDevice("pci0000:00/0000:00:14.0/usb1/1-3", 0x0403, 0x6010, "FTDI",
                "Dual RS232-HS", "FT5Z6M2A");
        tree.usbSerialTty(tree.usbInterface(dual, 0, "ftdi_sio"), "ttyUSB0", "ftdi_sio");
        tree.usbSerialTty(tree.usbInterface(dual, 1, "ftdi_sio"), "ttyUSB1", "ftdi_sio");
        List<SerialPortInfo> ports = SysfsPorts.scan(tree.sys, tree.dev);
        assertEquals(Arrays.asList("Dual RS232-HS (FTDI), interface 0", "Dual RS232-HS (FTDI), interface 1"),
                Arrays.asList(ports.get(0).description(), ports.get(1).description()));
    }

    static Stream<Arguments> aMissingOrUnreadableTreeListsNothing() {
        return Stream.of(
                arguments("no sysfs at all", (SysRoot) r -> r.resolve("absent")),
                arguments("no tty class", (SysRoot) r -> Files.createDirectories(r.resolve("sys-without-class"))),
                arguments("a file where sysfs should be", (SysRoot) r -> Files.createFile(r.resolve("sys-file"))));
    }

    interface SysRoot {
        Path make(Path root) throws IOException;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void aMissingOrUnreadableTreeListsNothing(String name, SysRoot sys) throws IOException {
        assertEquals(Collections.emptyList(), SysfsPorts.scan(sys.make(root), tree.dev));
    }
}
