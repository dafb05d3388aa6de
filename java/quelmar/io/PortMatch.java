package quelmar.io;

import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Objects;
import java.util.regex.Pattern;

/**
 * Which ports a program wants, by what they are rather than by the name the system gave them this
 * time: a USB adapter's ids and serial number, its by-id name, words of its description, or a
 * pattern of names. Each factory starts a match on one property and each {@code with...} method
 * narrows it by one more; a port matches when it has every property asked for. Immutable.
 *
 * <pre>{@code
 * PortMatch adapter = PortMatch.usb(0x0403, 0x6001).withSerialNumber("A50285BI");
 * try (SerialPort port = adapter.open()) { ... }      // whatever name it has today
 * }</pre>
 *
 * <p>Use it with {@link #list()}, {@link #only()}, {@link #open()} and {@link #await}, to watch
 * ports come and go ({@link PortWatch}), and to keep a port connected ({@link ConnectedPort}).
 */
public final class PortMatch {
    private static final PortMatch ANY = new PortMatch(null, null, null, null, null, null);
    private static final int LARGEST_USB_ID = 0xFFFF;

    private final Integer vendorId;
    private final Integer productId;
    private final String serialNumber;
    private final String byIdName;
    private final String description;
    private final String namePattern;
    // The name pattern as a regular expression; null with none.
    private final Pattern names;

    private PortMatch(Integer vendorId, Integer productId, String serialNumber, String byIdName,
            String description, String namePattern) {
        this.vendorId = vendorId;
        this.productId = productId;
        this.serialNumber = serialNumber;
        this.byIdName = byIdName;
        this.description = description;
        this.namePattern = namePattern;
        this.names = namePattern == null ? null : globPattern(namePattern);
    }

    /** @return the match that every port matches */
    public static PortMatch any() {
        return ANY;
    }

    /**
     * Ports of USB adapters with these ids, as {@code lsusb} shows them ({@code 0403:6001}).
     *
     * @param vendorId the USB vendor id, 0 to 0xFFFF
     * @param productId the USB product id, 0 to 0xFFFF
     * @return the match
     * @throws IllegalArgumentException for an id outside 0 to 0xFFFF
     */
    public static PortMatch usb(int vendorId, int productId) {
        return ANY.withUsb(vendorId, productId);
    }

    /**
     * Ports of the USB adapter with this serial number (the USB descriptor's string), exactly.
     *
     * @param serialNumber the serial number
     * @return the match
     * @throws NullPointerException when serialNumber is null
     */
    public static PortMatch serialNumber(String serialNumber) {
        return ANY.withSerialNumber(serialNumber);
    }

    /**
     * The port with this name under {@code /dev/serial/by-id} (Linux): the whole path, or its
     * last part ({@code usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0}).
     *
     * @param byIdName the name
     * @return the match
     * @throws NullPointerException when byIdName is null
     */
    public static PortMatch byIdName(String byIdName) {
        return ANY.withByIdName(byIdName);
    }

    /**
     * Ports whose {@link SerialPortInfo#description() description} contains these words, in
     * any case ({@code "ft232r"} finds {@code "FT232R USB UART (FTDI)"}).
     *
     * @param words the words
     * @return the match
     * @throws NullPointerException when words is null
     */
    public static PortMatch description(String words) {
        return ANY.withDescription(words);
    }

    /**
     * Ports whose name fits a pattern where {@code *} stands for any run of characters and
     * {@code ?} for any one: {@code "/dev/ttyUSB*"}, {@code "COM?"}; without either, the one name.
     *
     * @param pattern the pattern, matched against the whole name, case and all
     * @return the match
     * @throws NullPointerException when pattern is null
     */
    public static PortMatch name(String pattern) {
        return ANY.withName(pattern);
    }

    /**
     * This match, narrowed to USB adapters with these ids.
     *
     * @param vendorId the USB vendor id, 0 to 0xFFFF
     * @param productId the USB product id, 0 to 0xFFFF
     * @return the narrower match
     * @throws IllegalArgumentException for an id outside 0 to 0xFFFF
     */
    public PortMatch withUsb(int vendorId, int productId) {
        return new PortMatch(usbId("vendor", vendorId), usbId("product", productId), serialNumber,
                byIdName, description, namePattern);
    }

    /**
     * This match, narrowed as {@link #serialNumber(String)}.
     *
     * @param serialNumber the serial number
     * @return the narrower match
     * @throws NullPointerException when serialNumber is null
     */
    public PortMatch withSerialNumber(String serialNumber) {
        return new PortMatch(vendorId, productId, Objects.requireNonNull(serialNumber, "serialNumber"),
                byIdName, description, namePattern);
    }

    /**
     * This match, narrowed as {@link #byIdName(String)}.
     *
     * @param byIdName the name
     * @return the narrower match
     * @throws NullPointerException when byIdName is null
     */
    public PortMatch withByIdName(String byIdName) {
        return new PortMatch(vendorId, productId, serialNumber,
                Objects.requireNonNull(byIdName, "byIdName"), description, namePattern);
    }

    /**
     * This match, narrowed as {@link #description(String)}.
     *
     * @param words the words
     * @return the narrower match
     * @throws NullPointerException when words is null
     */
    public PortMatch withDescription(String words) {
        return new PortMatch(vendorId, productId, serialNumber, byIdName,
                Objects.requireNonNull(words, "words"), namePattern);
    }

    /**
     * This match, narrowed as {@link #name(String)}.
     *
     * @param pattern the pattern
     * @return the narrower match
     * @throws NullPointerException when pattern is null
     */
    public PortMatch withName(String pattern) {
        return new PortMatch(vendorId, productId, serialNumber, byIdName, description,
                Objects.requireNonNull(pattern, "pattern"));
    }

    /**
     * Whether a port has every property this match asks for.
     *
     * @param port the port, as {@link SerialPort#list()} or a {@link PortListener} has it
     * @return true when it matches
     * @throws NullPointerException when port is null
     */
    public boolean matches(SerialPortInfo port) {
        return (vendorId == null || vendorId.equals(port.vendorId().orElse(-1)))
                && (productId == null || productId.equals(port.productId().orElse(-1)))
                && (serialNumber == null || serialNumber.equals(port.serialNumber().orElse(null)))
                && (byIdName == null || hasByIdName(port))
                && (description == null || lowerCase(port.description()).contains(lowerCase(description)))
                && (names == null || names.matcher(port.name()).matches());
    }

    /**
     * The ports of this machine that match, in {@link SerialPort#list()}'s order.
     *
     * @return the matching ports; empty when none does
     */
    public List<SerialPortInfo> list() {
        return in(SerialPort.list());
    }

    /**
     * The one port of this machine that matches, where the program wants exactly one.
     *
     * @return the port
     * @throws SerialPortException {@code NO_SUCH_PORT} when none matches, {@code FAILED} when
     *     several do; the message names the ports there are, or those that matched
     */
    public SerialPortInfo only() throws SerialPortException {
        return only(SerialPort.list());
    }

    /** The one port of the list that matches, as {@link #only()}. */
    SerialPortInfo only(List<SerialPortInfo> ports) throws SerialPortException {
        final List<SerialPortInfo> matching = in(ports);
        if (matching.isEmpty()) throw noMatch(ports);
        if (matching.size() > 1) {
            throw new SerialPortException(toString(), SerialPortException.Kind.FAILED,
                    matching.size() + " ports match where one was wanted: " + names(matching)
                            + "; narrow the match (a serial number tells adapters apart)", null);
        }
        return matching.get(0);
    }

    /**
     * Opens the first port that matches, in {@link SerialPort#list()}'s order, as
     * {@link SerialPort#open} does.
     *
     * @return the open port, which the caller closes
     * @throws SerialPortException {@code NO_SUCH_PORT} when no port matches (the message names
     *     the ports there are), or what {@link SerialPort#open} throws
     */
    public SerialPort open() throws SerialPortException {
        return SerialPort.open(first(SerialPort.list()).name());
    }

    /** The first port of the list that matches; NO_SUCH_PORT, as {@link #open()}, for none. */
    SerialPortInfo first(List<SerialPortInfo> ports) throws SerialPortException {
        final List<SerialPortInfo> matching = in(ports);
        if (matching.isEmpty()) throw noMatch(ports);
        return matching.get(0);
    }

    /**
     * Waits for a port that matches: the first one there now, else the first to appear within
     * the time (see {@link PortWatch} for how appearing is noticed).
     *
     * @param timeoutMillis how long to wait, in milliseconds; 0 looks once
     * @return the port
     * @throws IllegalArgumentException when timeoutMillis is negative
     * @throws SerialPortException {@code TIMED_OUT} when no port matched within the time
     * @throws InterruptedException when the thread is interrupted while it waits
     */
    public SerialPortInfo await(long timeoutMillis) throws SerialPortException, InterruptedException {
        return PortWatcher.system().await(this, timeoutMillis);
    }

    /** The ports of a list that match, in its order. */
    List<SerialPortInfo> in(List<SerialPortInfo> ports) {
        final List<SerialPortInfo> matching = new ArrayList<>();
        for (SerialPortInfo port : ports) {
            if (matches(port)) matching.add(port);
        }
        return matching;
    }

    private SerialPortException noMatch(List<SerialPortInfo> ports) {
        return new SerialPortException(toString(), SerialPortException.Kind.NO_SUCH_PORT,
                ports.isEmpty() ? "no port matches; this machine lists no serial port"
                        : "no port matches; the ports: " + names(ports), null);
    }

    private static String names(List<SerialPortInfo> ports) {
        final StringBuilder text = new StringBuilder();
        for (SerialPortInfo port : ports) {
            if (text.length() > 0) text.append("; ");
            text.append(port);
        }
        return text.toString();
    }

    private boolean hasByIdName(SerialPortInfo port) {
        for (String name : port.byIdNames()) {
            if (name.equals(byIdName) || String.valueOf(Paths.get(name).getFileName()).equals(byIdName)) {
                return true;
            }
        }
        return false;
    }

    private static String lowerCase(String text) {
        return text.toLowerCase(Locale.ROOT);
    }

    private static Integer usbId(String which, int id) {
        if (id < 0 || id > LARGEST_USB_ID) {
            throw new IllegalArgumentException("USB " + which + " id " + id + " is not within 0 to 0xFFFF");
        }
        return id;
    }

    /** A pattern of names as a regular expression: * any run, ? any one, the rest as it is. */
    private static Pattern globPattern(String glob) {
        final StringBuilder regex = new StringBuilder();
        int literalStart = 0;
        for (int i = 0; i < glob.length(); i++) {
            final char c = glob.charAt(i);
            if (c == '*' || c == '?') {
                if (i > literalStart) regex.append(Pattern.quote(glob.substring(literalStart, i)));
                regex.append(c == '*' ? ".*" : ".");
                literalStart = i + 1;
            }
        }
        if (glob.length() > literalStart) regex.append(Pattern.quote(glob.substring(literalStart)));
        return Pattern.compile(regex.toString(), Pattern.DOTALL);
    }

    /**
     * Whether another match asks for the same properties.
     *
     * @param other what to compare with
     * @return true if other is a PortMatch with the same properties
     */
    @Override
    public boolean equals(Object other) {
        if (this == other) return true;
        if (!(other instanceof PortMatch)) return false;
        final PortMatch that = (PortMatch) other;
        return Objects.equals(vendorId, that.vendorId) && Objects.equals(productId, that.productId)
                && Objects.equals(serialNumber, that.serialNumber)
                && Objects.equals(byIdName, that.byIdName)
                && Objects.equals(description, that.description)
                && Objects.equals(namePattern, that.namePattern);
    }

    /** @return a hash of the properties, consistent with {@link #equals} */
    @Override
    public int hashCode() {
        return Objects.hash(vendorId, productId, serialNumber, byIdName, description, namePattern);
    }

    /**
     * The match in words, as messages show it.
     *
     * @return such as {@code "usb 0403:6001, serial A50285BI"}, {@code "name /dev/ttyUSB*"},
     *     {@code "any port"}
     */
    @Override
    public String toString() {
        final List<String> parts = new ArrayList<>();
        if (vendorId != null) parts.add("usb " + SerialPortInfo.usbIds(vendorId, productId));
        if (serialNumber != null) parts.add("serial " + serialNumber);
        if (byIdName != null) parts.add("by-id " + byIdName);
        if (description != null) parts.add("description \"" + description + "\"");
        if (namePattern != null) parts.add("name " + namePattern);
        return parts.isEmpty() ? "any port" : String.join(", ", parts);
    }
}
