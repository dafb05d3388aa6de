package quelmar.io;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * A sysfs tree and a /dev folder in a temporary folder, with the links and attribute files the
 * kernel and udev make: each tty a folder below its device, linked from class/tty, with a
 * {@code device} link back up; drivers linked from bus/&lt;bus&gt;/drivers.
 */
final class FakeSysfs {
    final Path sys;
    final Path dev;

    FakeSysfs(Path root) throws IOException {
        sys = Files.createDirectories(root.resolve("sys"));
        dev = Files.createDirectories(root.resolve("dev"));
        Files.createDirectories(sys.resolve("class/tty"));
    }

    /** A device folder at devices/&lt;path&gt;, bound to a driver of the bus, or to none if driver is null. */
    Path device(String path, String bus, String driver) throws IOException {
        return bind(Files.createDirectories(sys.resolve("devices").resolve(path)), bus, driver);
    }

    /** A device below another one. */
    Path child(Path parent, String name, String bus, String driver) throws IOException {
        return bind(Files.createDirectories(parent.resolve(name)), bus, driver);
    }

    /** A USB device with its descriptor's ids and strings; a null string is one it does not have. */
    Path usbDevice(String path, int vendorId, int productId, String manufacturer, String product,
            String serial) throws IOException {
        Path device = device(path, "usb", "usb");
        write(device, "idVendor", String.format("%04x", vendorId));
        write(device, "idProduct", String.format("%04x", productId));
        write(device, "manufacturer", manufacturer);
        write(device, "product", product);
        write(device, "serial", serial);
        return device;
    }

    /** Interface n of a USB device in its first configuration ("1-2:1.0"), bound to a driver. */
    Path usbInterface(Path usbDevice, int number, String driver) throws IOException {
        Path folder = child(usbDevice, usbDevice.getFileName() + ":1." + number, "usb", driver);
        write(folder, "bInterfaceNumber", String.format("%02x", number));
        return folder;
    }

    /** A usb-serial port (ftdi_sio, ch341, ...): a port device below the interface, the tty below it. */
    void usbSerialTty(Path usbInterface, String name, String driver) throws IOException {
        tty(name, child(usbInterface, name, "usb-serial", driver), null);
    }

    /** A tty below its device, linked from class/tty, with the 8250 port type where type is not null. */
    void tty(String name, Path device, Integer type) throws IOException {
        Path folder = Files.createDirectories(device.resolve("tty").resolve(name));
        link(folder.resolve("device"), device);
        write(folder, "type", type == null ? null : type.toString());
        link(sys.resolve("class/tty").resolve(name), folder);
    }

    /** A tty with no device behind it: a virtual console, the console, ptmx. */
    void virtualTty(String name) throws IOException {
        Path folder = Files.createDirectories(sys.resolve("devices/virtual/tty").resolve(name));
        link(sys.resolve("class/tty").resolve(name), folder);
    }

    /** A tty whose device link is left dangling, as when the device goes away during a scan. */
    void ttyOfAVanishedDevice(String name) throws IOException {
        Path folder = Files.createDirectories(sys.resolve("devices/gone/tty").resolve(name));
        link(folder.resolve("device"), sys.resolve("devices/gone/device"));
        link(sys.resolve("class/tty").resolve(name), folder);
    }

    /** A link of /dev/serial/by-id pointing at a tty, relative as udev makes it; its full name. */
    String byId(String name, String tty) throws IOException {
        Path link = Files.createDirectories(dev.resolve("serial/by-id")).resolve(name);
        Files.createSymbolicLink(link, link.getParent().relativize(dev.resolve(tty)));
        return link.toString();
    }

    /**
     * A USB serial adapter plugged in at devices/&lt;path&gt;, as the kernel adds one: its device,
     * interface and tty in sysfs, then its device node, a link to {@code node} where given (a
     * pseudo-terminal to stand for the device), else an empty file.
     */
    void plugUsbSerial(String path, String tty, int vendorId, int productId, String serial, Path node)
            throws IOException {
        Path device = usbDevice(path, vendorId, productId, "FTDI", "FT232R USB UART", serial);
        usbSerialTty(usbInterface(device, 0, "ftdi_sio"), tty, "ftdi_sio");
        Path name = dev.resolve(tty);
        if (node == null) {
            Files.createFile(name);
        } else {
            Files.createSymbolicLink(name, node);
        }
    }

    /** The adapter at devices/&lt;path&gt; unplugged, as the kernel removes it: the node first, then sysfs. */
    void unplug(String path, String tty) throws IOException {
        removeNode(tty);
        Files.delete(sys.resolve("class/tty").resolve(tty));
        deleteTree(sys.resolve("devices").resolve(path));
    }

    /** Only the device node removed, as the kernel does a moment before the tty leaves sysfs. */
    void removeNode(String tty) throws IOException {
        Files.delete(dev.resolve(tty));
    }

    private static void deleteTree(Path folder) throws IOException {
        try (java.util.stream.Stream<Path> all = Files.walk(folder)) {
            for (Path path : (Iterable<Path>) all.sorted(java.util.Comparator.reverseOrder())::iterator) {
                Files.delete(path);
            }
        }
    }

    String devName(String tty) {
        return dev.resolve(tty).toString();
    }

    private Path bind(Path device, String bus, String driver) throws IOException {
        if (driver != null) {
            Path drivers = Files.createDirectories(sys.resolve("bus").resolve(bus).resolve("drivers").resolve(driver));
            link(device.resolve("driver"), drivers);
        }
        return device;
    }

    private static void link(Path link, Path target) throws IOException {
        Files.createSymbolicLink(link, link.getParent().relativize(target));
    }

    /** An attribute file as sysfs shows it, ending in a newline; none if text is null. */
    private static void write(Path folder, String name, String text) throws IOException {
        if (text != null) {
            Files.write(folder.resolve(name), (text + "\n").getBytes(StandardCharsets.UTF_8));
        }
    }
}
