package quelmar.io;

import java.util.Collections;
import java.util.EnumSet;
import java.util.Set;
import java.util.StringJoiner;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The line settings of a port: baud rate, data bits, parity, stop bits and flow control. Immutable;
 * printed and parsed as the usual shorthand, {@code "115200 8N1"} or {@code "9600 7E2"}. Values a
 * port cannot take are refused here, with {@link IllegalArgumentException}, before they reach one.
 */
public final class LineSettings {
    /** The fewest data bits a character can have: 5. */
    public static final int MIN_DATA_BITS = 5;
    /** The most data bits a character can have: 8. */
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

    /**
     * Settings with all handshaking off ({@link FlowControl#NONE}).
     *
     * @param baudRate bits per second, above 0
     * @param dataBits bits in each character, {@link #MIN_DATA_BITS} to {@link #MAX_DATA_BITS}
     * @param parity the parity bit of each character
     * @param stopBits the stop bits after each character: {@link StopBits#ONE_POINT_FIVE} only
     *     with 5 data bits, {@link StopBits#TWO} not with 5
     * @return the settings
     * @throws IllegalArgumentException if a value or a pair of them is one no port takes
     * @throws NullPointerException if parity or stopBits is null
     */
    public static LineSettings of(int baudRate, int dataBits, Parity parity, StopBits stopBits) {
        return new LineSettings(baudRate, dataBits, parity, stopBits, FlowControl.NONE,
                Collections.<Handshake>emptySet());
    }

    /**
     * Parses the shorthand: baud rate, data bits, the parity's letter (N, O, E, M or S, in either
     * case) and stop bits (1, 1.5 or 2), such as {@code "115200 8N1"}, {@code "9600 7E2"},
     * {@code "300 5N1.5"}; the space is optional.
     *
     * @param shorthand the text to parse
     * @return the settings, with all handshaking off ({@link FlowControl#NONE})
     * @throws IllegalArgumentException if the text is not in that form, or names settings that
     *     {@link #of} refuses
     * @throws NullPointerException if shorthand is null
     */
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

    /** @return the baud rate, in bits per second */
    public int baudRate() {
        return baudRate;
    }

    /** @return the data bits of each character, 5 to 8 */
    public int dataBits() {
        return dataBits;
    }

    /** @return the parity bit of each character */
    public Parity parity() {
        return parity;
    }

    /** @return the stop bits after each character */
    public StopBits stopBits() {
        return stopBits;
    }

    /**
     * What configuring with these settings does with handshaking. As read back from a port it is
     * {@link FlowControl#NONE} once this program switched handshaking off, else
     * {@link FlowControl#SYSTEM}.
     *
     * @return what configuring does with handshaking
     */
    public FlowControl flowControl() {
        return flowControl;
    }

    /**
     * The handshaking the port reported as on, when read back; empty otherwise. Hardware (CTS/RTS)
     * flow control is not among what a port reports.
     *
     * @return the handshaking that is on, unmodifiable
     */
    public Set<Handshake> handshake() {
        return handshake;
    }

    /**
     * These settings with another baud rate.
     *
     * @param baudRate bits per second, above 0
     * @return the new settings
     * @throws IllegalArgumentException if baudRate is 0 or less
     */
    public LineSettings withBaudRate(int baudRate) {
        return new LineSettings(baudRate, dataBits, parity, stopBits, flowControl, handshake);
    }

    /**
     * These settings with another count of data bits.
     *
     * @param dataBits 5 to 8
     * @return the new settings
     * @throws IllegalArgumentException if dataBits is outside 5 to 8, or does not go with these
     *     stop bits (1.5 stop bits need 5 data bits; 2 stop bits do not go with 5)
     */
    public LineSettings withDataBits(int dataBits) {
        return new LineSettings(baudRate, dataBits, parity, stopBits, flowControl, handshake);
    }

    /**
     * These settings with another parity.
     *
     * @param parity the parity bit of each character
     * @return the new settings
     * @throws NullPointerException if parity is null
     */
    public LineSettings withParity(Parity parity) {
        return new LineSettings(baudRate, dataBits, parity, stopBits, flowControl, handshake);
    }

    /**
     * These settings with other stop bits.
     *
     * @param stopBits the stop bits after each character
     * @return the new settings
     * @throws IllegalArgumentException if they do not go with these data bits (1.5 stop bits need
     *     5 data bits; 2 stop bits do not go with 5)
     * @throws NullPointerException if stopBits is null
     */
    public LineSettings withStopBits(StopBits stopBits) {
        return new LineSettings(baudRate, dataBits, parity, stopBits, flowControl, handshake);
    }

    /**
     * These settings with another flow control.
     *
     * @param flowControl what configuring does with handshaking
     * @return the new settings
     * @throws NullPointerException if flowControl is null
     */
    public LineSettings withFlowControl(FlowControl flowControl) {
        return new LineSettings(baudRate, dataBits, parity, stopBits, flowControl, handshake);
    }

    /**
     * The settings in words, for people: {@code "115200 8N1, no flow control"}, or with
     * {@link FlowControl#SYSTEM} {@code "115200 8N1, flow control as the system has it"}, followed
     * by the handshaking read back as on, if any:
     * {@code "115200 8N1, flow control as the system has it (XON/XOFF output, XON/XOFF input)"}.
     *
     * @return the settings in words
     */
    public String describe() {
        if (flowControl == FlowControl.NONE) return this + ", no flow control";
        final StringJoiner on = new StringJoiner(", ", " (", ")");
        for (Handshake flag : handshake) on.add(flag.words);
        return this + ", flow control as the system has it" + (handshake.isEmpty() ? "" : on);
    }

    /**
     * Whether other settings are the same: each value, the flow control and the handshaking.
     *
     * @param other what to compare with
     * @return true if other is LineSettings with the same values
     */
    @Override
    public boolean equals(Object other) {
        if (!(other instanceof LineSettings)) return false;
        final LineSettings settings = (LineSettings) other;
        return baudRate == settings.baudRate && dataBits == settings.dataBits
                && parity == settings.parity && stopBits == settings.stopBits
                && flowControl == settings.flowControl && handshake.equals(settings.handshake);
    }

    /** @return a hash of the values, consistent with {@link #equals} */
    @Override
    public int hashCode() {
        return ((baudRate * 31 + dataBits) * 31 + parity.hashCode()) * 31 + stopBits.hashCode();
    }

    /**
     * The shorthand, as {@link #parse} takes it.
     *
     * @return the shorthand, such as {@code "115200 8N1"}
     */
    @Override
    public String toString() {
        return baudRate + " " + dataBits + parity.letter() + stopBits.text();
    }
}
