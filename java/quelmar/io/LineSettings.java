package quelmar.io;

import java.util.Collections;
import java.util.EnumSet;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The line settings of a port: baud rate, data bits, parity, stop bits and flow control. Immutable;
 * printed and parsed as the usual shorthand, {@code "115200 8N1"} or {@code "9600 7E2"}. Values a
 * port cannot take are refused here, with {@link IllegalArgumentException}, before they reach one.
 */
public final class LineSettings {
    public static final int MIN_DATA_BITS = 5;
    public static final int MAX_DATA_BITS = 8;

    // "<baud rate> <data bits><parity letter><stop bits>", the space optional.
    private static final Pattern SHORTHAND =
            Pattern.compile("\\s*(\\d{1,10})\\s*([0-9])([A-Za-z])(1\\.5|1|2)\\s*");

    private final int baudRate;
    private final int dataBits;
    private final Parity parity;
    private final StopBits stopBits;
    private final FlowControl flowControl;
    private final Set<Handshake> handshake;

    private LineSettings(int baudRate, int dataBits, Parity parity, StopBits stopBits,
            FlowControl flowControl, Set<Handshake> handshake) {
        if (baudRate <= 0) throw new IllegalArgumentException("baud rate " + baudRate + ": must be above 0");
        if (dataBits < MIN_DATA_BITS || dataBits > MAX_DATA_BITS) {
            throw new IllegalArgumentException(
                    "data bits " + dataBits + ": must be " + MIN_DATA_BITS + " to " + MAX_DATA_BITS);
        }
        if (parity == null || stopBits == null || flowControl == null) throw new NullPointerException();
        // Windows refuses these pairs; a UART makes 1.5 stop bits only for 5 data bits.
        if (stopBits == StopBits.ONE_POINT_FIVE && dataBits != MIN_DATA_BITS) {
            throw new IllegalArgumentException("1.5 stop bits need 5 data bits, not " + dataBits);
        }
        if (stopBits == StopBits.TWO && dataBits == MIN_DATA_BITS) {
            throw new IllegalArgumentException("2 stop bits do not go with 5 data bits");
        }
        this.baudRate = baudRate;
        this.dataBits = dataBits;
        this.parity = parity;
        this.stopBits = stopBits;
        this.flowControl = flowControl;
        this.handshake = handshake;
    }

    /** Settings with all handshaking off ({@link FlowControl#NONE}). */
    public static LineSettings of(int baudRate, int dataBits, Parity parity, StopBits stopBits) {
        return new LineSettings(baudRate, dataBits, parity, stopBits, FlowControl.NONE,
                Collections.<Handshake>emptySet());
    }

    /** Parses the shorthand, such as {@code "115200 8N1"}, {@code "9600 7E2"}, {@code "300 5N1.5"}. */
    public static LineSettings parse(String shorthand) {
        final Matcher parts = SHORTHAND.matcher(shorthand);
        if (!parts.matches()) {
            throw new IllegalArgumentException("\"" + shorthand
                    + "\" is no line setting; write it like \"115200 8N1\"");
        }
        final long baudRate = Long.parseLong(parts.group(1));
        if (baudRate > Integer.MAX_VALUE) {
            throw new IllegalArgumentException("baud rate " + baudRate + ": too high");
        }
        return of((int) baudRate, Integer.parseInt(parts.group(2)),
                Parity.ofLetter(parts.group(3).charAt(0)), StopBits.ofText(parts.group(4)));
    }

    /** The settings a port reads back, from the Serovix.SETTING_* array. */
    static LineSettings ofReadBack(int[] settings, FlowControl flowControl) {
        final Set<Handshake> on = EnumSet.noneOf(Handshake.class);
        for (Handshake flag : Handshake.values()) {
            if ((settings[Serovix.SETTING_HANDSHAKE] & flag.bit) != 0) on.add(flag);
        }
        return new LineSettings(settings[Serovix.SETTING_BAUD_RATE],
                settings[Serovix.SETTING_DATA_BITS], Parity.ofCode(settings[Serovix.SETTING_PARITY]),
                StopBits.ofCode(settings[Serovix.SETTING_STOP_BITS]), flowControl,
                Collections.unmodifiableSet(on));
    }

    public int baudRate() {
        return baudRate;
    }

    public int dataBits() {
        return dataBits;
    }

    public Parity parity() {
        return parity;
    }

    public StopBits stopBits() {
        return stopBits;
    }

    /**
     * What configuring with these settings does with handshaking. As read back from a port it is
     * {@link FlowControl#NONE} once this program switched handshaking off, else
     * {@link FlowControl#SYSTEM}.
     */
    public FlowControl flowControl() {
        return flowControl;
    }

    /**
     * The handshaking the port reported as on, when read back; empty otherwise. Hardware (CTS/RTS)
     * flow control is not among what a port reports.
     */
    public Set<Handshake> handshake() {
        return handshake;
    }

    public LineSettings withBaudRate(int baudRate) {
        return new LineSettings(baudRate, dataBits, parity, stopBits, flowControl, handshake);
    }

    public LineSettings withFlowControl(FlowControl flowControl) {
        return new LineSettings(baudRate, dataBits, parity, stopBits, flowControl, handshake);
    }

    /** In words: "115200 8N1, no flow control", or "... flow control as the system has it (...)". */
    public String describe() {
        if (flowControl == FlowControl.NONE) return this + ", no flow control";
        return this + ", flow control as the system has it" + (handshake.isEmpty() ? "" : " " + handshake);
    }

    @Override
    public boolean equals(Object other) {
        if (!(other instanceof LineSettings)) return false;
        final LineSettings settings = (LineSettings) other;
        return baudRate == settings.baudRate && dataBits == settings.dataBits
                && parity == settings.parity && stopBits == settings.stopBits
                && flowControl == settings.flowControl && handshake.equals(settings.handshake);
    }

    @Override
    public int hashCode() {
        return ((baudRate * 31 + dataBits) * 31 + parity.hashCode()) * 31 + stopBits.hashCode();
    }

    /** The shorthand, such as "115200 8N1". */
    @Override
    public String toString() {
        return baudRate + " " + dataBits + parity.letter() + stopBits.text();
    }
}
