package quelmar.io;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryIteratorException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The serial ports of a Linux machine, from sysfs: each tty of {@code /sys/class/tty} with a
 * device behind it (pseudo-terminals and virtual consoles have none), what its USB device tells
 * where it has one, and the names udev made for it under {@code /dev/serial/by-id}.
 */
final class SysfsPorts {
    /**
     * The 8250 driver's platform device, which registers a tty for every legacy port slot (ttyS0
     * to ttyS3 by default) whether a UART answers there or not.
     */
    private static final String LEGACY_8250_DRIVER = "serial8250";
    /** The port type the 8250 driver gives a slot where it found no UART (PORT_UNKNOWN). */
    private static final String UNKNOWN_PORT_TYPE = "0";
    /**
     * The kernel's generic serial port layer (since Linux 6.5) puts its own port and controller
     * devices between a tty and the hardware; their drivers say nothing about the hardware.
     */
    private static final String SERIAL_BASE_BUS = "serial-base";
    private static final int HEX = 16;

    private SysfsPorts() {}

    /**
     * The ports of the system whose sysfs is mounted at {@code sys} and whose device nodes are in
     * {@code dev}, sorted by name; empty when the tree is missing or unreadable.
     */
    static List<SerialPortInfo> scan(Path sys, Path dev) {
        List<Tty> ttys;
        try {
            ttys = ttys(sys.toRealPath());
        } catch (IOException | DirectoryIteratorException e) {
            return Collections.emptyList();
        }
        Map<String, List<String>> byIdNames = byIdNames(dev.resolve("serial").resolve("by-id"));
        Map<Path, Integer> portsPerUsbDevice = new HashMap<>();
        for (Tty tty : ttys) {
            if (tty.usbDevice != null) {
                portsPerUsbDevice.merge(tty.usbDevice, 1, Integer::sum);
            }
        }
        List<SerialPortInfo> ports = new ArrayList<>();
        for (Tty tty : ttys) {
            List<String> names = byIdNames.getOrDefault(tty.name, Collections.<String>emptyList());
            boolean oneOfSeveral = tty.usbDevice != null && portsPerUsbDevice.get(tty.usbDevice) > 1;
            ports.add(info(tty, dev.resolve(tty.name).toString(), names, oneOfSeveral));
        }
        ports.sort(Comparator.comparing(SerialPortInfo::name, NaturalOrder.INSTANCE));
        return ports;
    }

    /** A tty with a device behind it, as found in sysfs. */
    private static final class Tty {
        final String name;
        /** The driver of the hardware behind the tty, or null if sysfs names none. */
        final String driver;
        /** The USB device's folder, or null for a tty on another bus. */
        final Path usbDevice;
        /** The USB interface's number, or null where not known. */
        final Integer usbInterface;

        Tty(String name, String driver, Path usbDevice, Integer usbInterface) {
            this.name = name;
            this.driver = driver;
            this.usbDevice = usbDevice;
            this.usbInterface = usbInterface;
        }
    }

    private static List<Tty> ttys(Path sys) throws IOException {
        Path devices = sys.resolve("devices");
        List<Tty> ttys = new ArrayList<>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(sys.resolve("class").resolve("tty"))) {
            for (Path entry : entries) {
                Tty tty = tty(entry, devices);
                if (tty != null) {
                    ttys.add(tty);
                }
            }
        }
        return ttys;
    }

    /** The tty of a class entry; null for one with no device behind it, or a legacy slot without a UART. */
    private static Tty tty(Path entry, Path devices) {
        Path device;
        try {
            device = entry.resolve("device").toRealPath();
        } catch (IOException e) {
            return null;  // no link, or the device went away meanwhile
        }
        String driver = driver(device, devices);
        if (LEGACY_8250_DRIVER.equals(driver) && UNKNOWN_PORT_TYPE.equals(attribute(entry, "type"))) {
            return null;
        }
        Path usbDevice = usbDevice(device, devices);
        Integer usbInterface = null;
        if (usbDevice != null) {
            for (Path folder = device; !folder.equals(usbDevice); folder = folder.getParent()) {
                usbInterface = hexAttribute(folder, "bInterfaceNumber");
                if (usbInterface != null) {
                    break;
                }
            }
        }
        return new Tty(entry.getFileName().toString(), driver, usbDevice, usbInterface);
    }

    /** The first driver bound from the device up that is not the generic serial port layer's. */
    private static String driver(Path device, Path devices) {
        for (Path folder = device; isBelow(folder, devices); folder = folder.getParent()) {
            Path driver;
            try {
                driver = folder.resolve("driver").toRealPath();
            } catch (IOException e) {
                continue;  // no driver bound here
            }
            // A driver's folder is <sys>/bus/<bus>/drivers/<driver>.
            Path bus = driver.getParent() == null ? null : driver.getParent().getParent();
            if (bus == null || !SERIAL_BASE_BUS.equals(String.valueOf(bus.getFileName()))) {
                return String.valueOf(driver.getFileName());
            }
        }
        return null;
    }

    /** The nearest folder from the device up that is a USB device (it has the ids), or null. */
    private static Path usbDevice(Path device, Path devices) {
        for (Path folder = device; isBelow(folder, devices); folder = folder.getParent()) {
            if (Files.isRegularFile(folder.resolve("idVendor"))
                    && Files.isRegularFile(folder.resolve("idProduct"))) {
                return folder;
            }
        }
        return null;
    }

    private static boolean isBelow(Path folder, Path devices) {
        return folder != null && folder.startsWith(devices) && !folder.equals(devices);
    }

    private static SerialPortInfo info(Tty tty, String name, List<String> byIdNames,
            boolean oneOfSeveralOnItsDevice) {
        if (tty.usbDevice == null) {
            String description = tty.driver != null ? tty.driver : tty.name;
            return new SerialPortInfo(name, description, null, null, null, null, null, byIdNames);
        }
        Integer vendorId = hexAttribute(tty.usbDevice, "idVendor");
        Integer productId = hexAttribute(tty.usbDevice, "idProduct");
        String manufacturer = attribute(tty.usbDevice, "manufacturer");
        String product = attribute(tty.usbDevice, "product");
        StringBuilder description = new StringBuilder();
        if (product != null) {
            description.append(product);
            if (manufacturer != null) {
                description.append(" (").append(manufacturer).append(')');
            }
        } else {
            description.append("USB serial device");
            if (vendorId != null && productId != null) {
                description.append(' ').append(SerialPortInfo.usbIds(vendorId, productId));
            }
        }
        // An adapter with two or more ports gives each the same strings: the interface tells them apart.
        if (oneOfSeveralOnItsDevice && tty.usbInterface != null) {
            description.append(", interface ").append(tty.usbInterface);
        }
        return new SerialPortInfo(name, description.toString(), vendorId, productId, manufacturer,
                product, attribute(tty.usbDevice, "serial"), byIdNames);
    }

    /** The by-id names of each tty, by the tty's name, sorted; none where udev made no folder. */
    private static Map<String, List<String>> byIdNames(Path byId) {
        Map<String, List<String>> names = new HashMap<>();
        try (DirectoryStream<Path> links = Files.newDirectoryStream(byId)) {
            for (Path link : links) {
                Path tty;
                try {
                    tty = Files.readSymbolicLink(link).getFileName();
                } catch (IOException e) {
                    continue;  // not a link
                }
                if (tty != null) {
                    names.computeIfAbsent(tty.toString(), k -> new ArrayList<>()).add(link.toString());
                }
            }
        } catch (IOException | DirectoryIteratorException e) {
            return Collections.emptyMap();
        }
        for (List<String> list : names.values()) {
            list.sort(NaturalOrder.INSTANCE);
        }
        return names;
    }

    /** A sysfs attribute's text without its newline; null where missing, unreadable or empty. */
    private static String attribute(Path folder, String name) {
        try {
            String text = new String(Files.readAllBytes(folder.resolve(name)), StandardCharsets.UTF_8).trim();
            return text.isEmpty() ? null : text;
        } catch (IOException e) {
            return null;
        }
    }

    /** A sysfs attribute holding a number in hexadecimal (USB ids and interface numbers). */
    private static Integer hexAttribute(Path folder, String name) {
        String text = attribute(folder, name);
        if (text == null) {
            return null;
        }
        try {
            return Integer.valueOf(text, HEX);
        } catch (NumberFormatException e) {
            return null;
        }
    }
}
