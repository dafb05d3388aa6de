package quelmar.io;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import java.util.Objects;
import java.util.Optional;
import java.util.OptionalInt;

/**
 * A serial port of this machine as {@link SerialPort#list()} finds it: the name to open it by, a
 * description for people, and, for a USB adapter, what its USB device tells about itself. Values
 * the system does not know are empty.
 */
public final class SerialPortInfo {
    private final String name;
    private final String description;
    private final Integer vendorId;
    private final Integer productId;
    private final String manufacturer;
    private final String product;
    private final String serialNumber;
    private final List<String> byIdNames;

    /** Null for each value the system does not know. */
    SerialPortInfo(String name, String description, Integer vendorId, Integer productId,
            String manufacturer, String product, String serialNumber, List<String> byIdNames) {
        this.name = Objects.requireNonNull(name, "name");
        this.description = Objects.requireNonNull(description, "description");
        this.vendorId = vendorId;
        this.productId = productId;
        this.manufacturer = manufacturer;
        this.product = product;
        this.serialNumber = serialNumber;
        this.byIdNames = Collections.unmodifiableList(new ArrayList<String>(byIdNames));
    }

    /** What {@link SerialPort#open} takes: {@code "/dev/ttyUSB0"}, {@code "COM3"}. */
    public String name() {
        return name;
    }

    /**
     * For people: the USB product and its maker ({@code "FT232R USB UART (FTDI)"}), the USB ids
     * where the device gives no product name ({@code "USB serial device 0403:6001"}), or otherwise
     * the name of the driver.
     */
    public String description() {
        return description;
    }

    /** The USB vendor id (idVendor), for a USB adapter. */
    public OptionalInt vendorId() {
        return vendorId == null ? OptionalInt.empty() : OptionalInt.of(vendorId);
    }

    /** The USB product id (idProduct), for a USB adapter. */
    public OptionalInt productId() {
        return productId == null ? OptionalInt.empty() : OptionalInt.of(productId);
    }

    /** The manufacturer string of a USB adapter. */
    public Optional<String> manufacturer() {
        return Optional.ofNullable(manufacturer);
    }

    /** The product string of a USB adapter. */
    public Optional<String> product() {
        return Optional.ofNullable(product);
    }

    /** The serial number string of a USB adapter. */
    public Optional<String> serialNumber() {
        return Optional.ofNullable(serialNumber);
    }

    /**
     * On Linux, the stable names udev gives the port under {@code /dev/serial/by-id}, which stay the
     * same whichever order devices are plugged in; each opens the same port as {@link #name()}.
     * Empty elsewhere.
     */
    public List<String> byIdNames() {
        return byIdNames;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof SerialPortInfo)) {
            return false;
        }
        SerialPortInfo that = (SerialPortInfo) other;
        return name.equals(that.name) && description.equals(that.description)
                && Objects.equals(vendorId, that.vendorId) && Objects.equals(productId, that.productId)
                && Objects.equals(manufacturer, that.manufacturer) && Objects.equals(product, that.product)
                && Objects.equals(serialNumber, that.serialNumber) && byIdNames.equals(that.byIdNames);
    }

    @Override
    public int hashCode() {
        return Objects.hash(name, description, vendorId, productId, manufacturer, product,
                serialNumber, byIdNames);
    }

    /** A USB device's ids as lsusb prints them: {@code "0403:6001"}. */
    static String usbIds(int vendorId, int productId) {
        return String.format(Locale.ROOT, "%04x:%04x", vendorId, productId);
    }

    /** Like {@code "/dev/ttyUSB0: FT232R USB UART (FTDI), USB 0403:6001, serial A50285BI"}. */
    @Override
    public String toString() {
        StringBuilder text = new StringBuilder(name).append(": ").append(description);
        if (vendorId != null && productId != null) {
            text.append(", USB ").append(usbIds(vendorId, productId));
        }
        if (serialNumber != null) {
            text.append(", serial ").append(serialNumber);
        }
        for (String byIdName : byIdNames) {
            text.append(", ").append(byIdName);
        }
        return text.toString();
    }
}
