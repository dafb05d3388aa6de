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

    /** @return what {@link SerialPort#open} takes: {@code "/dev/ttyUSB0"}, {@code "COM3"} */
    public String name() {
        return name;
    }

    /**
     * For people: the USB product and its maker ({@code "FT232R USB UART (FTDI)"}), the USB ids
     * where the device gives no product name ({@code "USB serial device 0403:6001"}), or otherwise
     * the name of the driver.
     *
     * @return the description, never empty
     */
    public String description() {
        return description;
    }

    /** @return the USB vendor id (idVendor) of a USB adapter; empty for other ports */
    public OptionalInt vendorId() {
        return vendorId == null ? OptionalInt.empty() : OptionalInt.of(vendorId);
    }

    /** @return the USB product id (idProduct) of a USB adapter; empty for other ports */
    public OptionalInt productId() {
        return productId == null ? OptionalInt.empty() : OptionalInt.of(productId);
    }

    /** @return the manufacturer string of a USB adapter; empty if it has none or for other ports */
    public Optional<String> manufacturer() {
        return Optional.ofNullable(manufacturer);
    }

    /** @return the product string of a USB adapter; empty if it has none or for other ports */
    public Optional<String> product() {
        return Optional.ofNullable(product);
    }

    /** @return the serial number string of a USB adapter; empty if it has none or for other ports */
    public Optional<String> serialNumber() {
        return Optional.ofNullable(serialNumber);
    }

    /**
     * On Linux, the stable names udev gives the port under {@code /dev/serial/by-id}, which stay the
     * same whichever order devices are plugged in; each opens the same port as {@link #name()}.
     * Empty elsewhere.
     *
     * @return the names, unmodifiable; empty if there are none
     */
    public List<String> byIdNames() {
        return byIdNames;
    }

    /**
     * Whether other information is the same, value for value.
     *
     * @param other what to compare with
     * @return true if other is a SerialPortInfo with the same values
     */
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

    /** @return a hash of the values, consistent with {@link #equals} */
    @Override
    public int hashCode() {
        return Objects.hash(name, description, vendorId, productId, manufacturer, product,
                serialNumber, byIdNames);
    }

    /** A USB device's ids as lsusb prints them: {@code "0403:6001"}. */
    static String usbIds(int vendorId, int productId) {
        return String.format(Locale.ROOT, "%04x:%04x", vendorId, productId);
    }

    /**
     * The information on one line, for people and logs.
     *
     * @return the line, such as
     *     {@code "/dev/ttyUSB0: FT232R USB UART (FTDI), USB 0403:6001, serial A50285BI"}
     */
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
