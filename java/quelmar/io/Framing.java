package quelmar.io;

import java.util.Arrays;

/**
 * Where one message ends and the next begins in the bytes of a port: lines, a delimiter, a fixed
 * length, start and end markers, or a silence. Immutable. A {@link FramedReader}
 * ({@link SerialPort#frames}) or a {@link FramedListener} ({@link #listener}) cuts the bytes
 * into frames by it, and keeps whatever is not a whole frame yet.
 *
 * <p><b>The longest frame.</b> Every framing has a {@link #maxLength()}: 8192 bytes unless set
 * ({@link #withMaxLength}), the length itself for {@link #fixedLength}, 256 for
 * {@link #modbusRtu()}. A frame that grows past it is not kept: its bytes are dropped as they
 * come until the frame's end (its delimiter, its end marker, its silence), and the frame is
 * reported once, as soon as it passes the limit, by a {@link FrameTooLongException} (from
 * {@link FramedReader#next}, or to {@link FrameListener#overlong}); the next frame is whole
 * again. A far end that never ends a frame costs no more than the limit in memory. The bytes
 * dropped count in {@link FramedReader#skipped()}.
 */
public final class Framing {
    /** The longest frame unless {@link #withMaxLength} says otherwise. */
    public static final int DEFAULT_MAX_LENGTH = 8192;
    // Modbus RTU's longest frame: address, function, 252 bytes of data, CRC.
    private static final int MODBUS_MAX_LENGTH = 256;
    // Modbus RTU: above this rate the silence is fixed at 1.75 ms.
    private static final int MODBUS_FIXED_ABOVE_BAUD = 19200;
    private static final double MODBUS_FIXED_GAP_MILLIS = 1.75;
    private static final double MODBUS_GAP_CHARACTERS = 3.5;
    private static final byte CR = '\r';
    private static final byte LF = '\n';

    /** How frames end. */
    enum Kind { DELIMITER, ANY_LINE_ENDING, FIXED_LENGTH, MARKERS, SILENCE }

    final Kind kind;
    // DELIMITER: the bytes that end a frame.
    private final byte[] delimiter;
    // FIXED_LENGTH: the length of every frame.
    final int length;
    // MARKERS: the bytes that begin and end a frame.
    final byte startMarker;
    final byte endMarker;
    // SILENCE: the gap in milliseconds, or 0 when it is in characters.
    private final int gapMillis;
    private final double gapCharacters;
    private final boolean modbusTimes;
    final boolean keepsDelimiter;
    private final int maxLength;

    private Framing(Kind kind, byte[] delimiter, int length, byte startMarker, byte endMarker,
            int gapMillis, double gapCharacters, boolean modbusTimes, boolean keepsDelimiter,
            int maxLength) {
        this.kind = kind;
        this.delimiter = delimiter;
        this.length = length;
        this.startMarker = startMarker;
        this.endMarker = endMarker;
        this.gapMillis = gapMillis;
        this.gapCharacters = gapCharacters;
        this.modbusTimes = modbusTimes;
        this.keepsDelimiter = keepsDelimiter;
        this.maxLength = maxLength;
    }

    private static Framing of(Kind kind, byte[] delimiter, int length, byte start, byte end,
            int gapMillis, double gapCharacters, boolean modbusTimes, int maxLength) {
        return new Framing(kind, delimiter, length, start, end, gapMillis, gapCharacters,
                modbusTimes, false, maxLength);
    }

    /**
     * Lines of text ending in LF, CRLF or CR ({@link LineEnding#ANY}), the ending stripped.
     *
     * @return this framing
     */
    public static Framing lines() {
        return lines(LineEnding.ANY);
    }

    /**
     * Lines of text with this ending, the ending stripped.
     *
     * @param ending what ends a line
     * @return this framing
     * @throws NullPointerException when ending is null
     */
    public static Framing lines(LineEnding ending) {
        switch (ending) {
            case LF: return delimiter(LF);
            case CRLF: return delimiter(CR, LF);
            case CR: return delimiter(CR);
            default: return of(Kind.ANY_LINE_ENDING, null, 0, (byte) 0, (byte) 0, 0, 0, false,
                    DEFAULT_MAX_LENGTH);
        }
    }

    /**
     * Frames that end with these bytes, which are stripped unless {@link #keepingDelimiter()};
     * a delimiter split across two reads is found as well.
     *
     * @param delimiter one or more bytes
     * @return this framing
     * @throws IllegalArgumentException when delimiter is empty
     * @throws NullPointerException when delimiter is null
     */
    public static Framing delimiter(byte... delimiter) {
        if (delimiter.length == 0) throw new IllegalArgumentException("an empty delimiter");
        return of(Kind.DELIMITER, delimiter.clone(), 0, (byte) 0, (byte) 0, 0, 0, false,
                DEFAULT_MAX_LENGTH);
    }

    /**
     * Frames of exactly this many bytes, one after the other.
     *
     * @param length the length of every frame, above 0; also its {@link #maxLength()}
     * @return this framing
     * @throws IllegalArgumentException when length is 0 or less
     */
    public static Framing fixedLength(int length) {
        if (length <= 0) throw new IllegalArgumentException("frame length " + length + ": must be above 0");
        return of(Kind.FIXED_LENGTH, null, length, (byte) 0, (byte) 0, 0, 0, false, length);
    }

    /**
     * Frames that begin with {@code start} and end with {@code end} (STX 0x02 ... ETX 0x03, for
     * one), the markers stripped unless {@link #keepingDelimiter()}. Bytes outside a frame are
     * line noise: skipped, and counted in {@link FramedReader#skipped()}. Inside a frame,
     * {@code start} is data like any other byte.
     *
     * @param start the byte that begins a frame
     * @param end the byte that ends it
     * @return this framing
     */
    public static Framing markers(byte start, byte end) {
        return of(Kind.MARKERS, null, 0, start, end, 0, 0, false, DEFAULT_MAX_LENGTH);
    }

    /**
     * Frames that end when no byte comes for {@code millis}. The gap is timed from the moment a
     * read brings the last byte, in whole milliseconds, as the port's timeouts count: so it is at
     * least the given time and up to about one millisecond more, plus the system's scheduling.
     * Bytes that wait in the system's buffer together count as one frame: a program reads
     * (calls {@link FramedReader#next}) before the frame comes, as a master does right after its
     * request.
     *
     * @param millis the gap that ends a frame, above 0
     * @return this framing
     * @throws IllegalArgumentException when millis is 0 or less
     */
    public static Framing silenceMillis(int millis) {
        if (millis <= 0) throw new IllegalArgumentException("gap " + millis + " ms: must be above 0");
        return of(Kind.SILENCE, null, 0, (byte) 0, (byte) 0, millis, 0, false, DEFAULT_MAX_LENGTH);
    }

    /**
     * Frames that end when no byte comes for this many character times at the port's rate: a
     * character is its start bit, data bits, parity bit and stop bits. The time is rounded up
     * to whole milliseconds (see {@link #silenceMillis}); a framed reader takes the rate the port
     * has when it waits for a frame, a framed listener the one given to {@link #at}.
     *
     * @param characters the gap in character times, above 0
     * @return this framing
     * @throws IllegalArgumentException when characters is not above 0
     */
    public static Framing silenceCharacters(double characters) {
        if (!(characters > 0 && characters < Integer.MAX_VALUE)) {
            throw new IllegalArgumentException("gap of " + characters + " characters: must be above 0");
        }
        return of(Kind.SILENCE, null, 0, (byte) 0, (byte) 0, 0, characters, false, DEFAULT_MAX_LENGTH);
    }

    /**
     * Modbus RTU's frames: a frame ends at a silence of 3.5 character times, fixed at 1.75 ms
     * above 19200 baud, as the standard says; in whole milliseconds that is 2 ms above 19200
     * baud and 5 ms at 9600 with 8E1 (4.01 ms rounded up). At most 256 bytes.
     *
     * @return this framing
     */
    public static Framing modbusRtu() {
        return of(Kind.SILENCE, null, 0, (byte) 0, (byte) 0, 0, MODBUS_GAP_CHARACTERS, true,
                MODBUS_MAX_LENGTH);
    }

    /**
     * This framing with the delimiter, or the markers, kept at the end (and start) of each frame.
     * With {@link LineEnding#ANY}, the ending is kept as it came in the same read: an LF that
     * comes in a later read than its CR belongs to the line handed over already and is dropped.
     *
     * @return the new framing
     * @throws IllegalStateException for a framing without a delimiter or markers
     */
    public Framing keepingDelimiter() {
        if (kind == Kind.FIXED_LENGTH || kind == Kind.SILENCE) {
            throw new IllegalStateException(this + " has no delimiter to keep");
        }
        return new Framing(kind, delimiter, length, startMarker, endMarker, gapMillis,
                gapCharacters, modbusTimes, true, maxLength);
    }

    /**
     * This framing with another longest frame.
     *
     * @param maxLength the most bytes a frame may have as handed over, above 0
     * @return the new framing
     * @throws IllegalArgumentException when maxLength is 0 or less, or differs from the length of
     *     a fixed-length framing
     */
    public Framing withMaxLength(int maxLength) {
        if (maxLength <= 0) throw new IllegalArgumentException("max length " + maxLength + ": must be above 0");
        if (kind == Kind.FIXED_LENGTH && maxLength != length) {
            throw new IllegalArgumentException("a fixed length of " + length + " is its max length");
        }
        return new Framing(kind, delimiter, length, startMarker, endMarker, gapMillis,
                gapCharacters, modbusTimes, keepsDelimiter, maxLength);
    }

    /**
     * This framing with a silence in characters turned into milliseconds at these settings' rate;
     * any other framing as it is. A framed listener needs it so, since it cannot ask the port.
     *
     * @param settings the port's settings
     * @return the framing with its gap in milliseconds
     * @throws NullPointerException when settings is null
     */
    public Framing at(LineSettings settings) {
        if (settings == null) throw new NullPointerException("settings");
        if (kind != Kind.SILENCE || gapMillis > 0) return this;
        return new Framing(kind, null, 0, (byte) 0, (byte) 0, gapMillisAt(settings), 0, false,
                false, maxLength);
    }

    /**
     * The longest frame.
     *
     * @return the most bytes a frame may have as handed over
     */
    public int maxLength() {
        return maxLength;
    }

    /**
     * A listener for {@link SerialPort#onData} (or wherever a {@link DataListener} is taken) that
     * cuts what it receives into frames by this framing and hands them to {@code frames}.
     *
     * @param frames what receives the frames
     * @return the framed listener
     * @throws NullPointerException when frames is null
     * @throws IllegalStateException for a silence in characters: give the rate first ({@link #at})
     */
    public FramedListener listener(FrameListener frames) {
        if (frames == null) throw new NullPointerException("frames");
        if (kind == Kind.SILENCE && gapMillis == 0) {
            throw new IllegalStateException(this + ": a listener cannot ask the port for its rate; "
                    + "give it with at(port.settings())");
        }
        return new FramedListener(this, frames);
    }

    /** The delimiter; for DELIMITER only. */
    byte[] delimiterBytes() {
        return delimiter;
    }

    /** The gap in whole milliseconds at the rate of these settings; for SILENCE only. */
    int gapMillisAt(LineSettings settings) {
        if (gapMillis > 0) return gapMillis;
        final double millis = modbusTimes && settings.baudRate() > MODBUS_FIXED_ABOVE_BAUD
                ? MODBUS_FIXED_GAP_MILLIS
                : gapCharacters * bitsPerCharacter(settings) * 1000 / settings.baudRate();
        return (int) Math.max(1, Math.ceil(millis - 1e-9));
    }

    /** The gap in milliseconds, 0 when it is in characters; for SILENCE only. */
    int gapMillis() {
        return gapMillis;
    }

    private static double bitsPerCharacter(LineSettings settings) {
        final double stop = settings.stopBits() == StopBits.ONE ? 1
                : settings.stopBits() == StopBits.TWO ? 2 : 1.5;
        return 1 + settings.dataBits() + (settings.parity() == Parity.NONE ? 0 : 1) + stop;
    }

    /**
     * The framing in words.
     *
     * @return such as {@code "lines (LF, CRLF or CR), at most 8192 bytes"}
     */
    @Override
    public String toString() {
        return kindInWords() + (keepsDelimiter ? " kept" : "") + ", at most " + maxLength + " bytes";
    }

    private String kindInWords() {
        switch (kind) {
            case ANY_LINE_ENDING: return "lines (LF, CRLF or CR)";
            case DELIMITER: return "frames ending in " + inWords(delimiter);
            case FIXED_LENGTH: return "frames of " + length + " bytes";
            case MARKERS: return "frames from " + inWords(new byte[] {startMarker}) + " to "
                    + inWords(new byte[] {endMarker});
            default:
                if (gapMillis > 0) return "frames ending at " + gapMillis + " ms of silence";
                return "frames ending at " + gapCharacters + " characters of silence"
                        + (modbusTimes ? " (1.75 ms above 19200 baud)" : "");
        }
    }

    private static String inWords(byte[] bytes) {
        if (Arrays.equals(bytes, new byte[] {CR, LF})) return "CRLF";
        if (Arrays.equals(bytes, new byte[] {LF})) return "LF";
        if (Arrays.equals(bytes, new byte[] {CR})) return "CR";
        final StringBuilder words = new StringBuilder();
        for (byte b : bytes) {
            if (words.length() > 0) words.append(' ');
            words.append(String.format("0x%02X", b & 0xFF));
        }
        return words.toString();
    }

    /**
     * Whether other is the same framing.
     *
     * @param other what to compare with
     * @return true for a Framing that cuts the same frames with the same limit
     */
    @Override
    public boolean equals(Object other) {
        if (!(other instanceof Framing)) return false;
        final Framing that = (Framing) other;
        return kind == that.kind && Arrays.equals(delimiter, that.delimiter) && length == that.length
                && startMarker == that.startMarker && endMarker == that.endMarker
                && gapMillis == that.gapMillis && gapCharacters == that.gapCharacters
                && modbusTimes == that.modbusTimes && keepsDelimiter == that.keepsDelimiter
                && maxLength == that.maxLength;
    }

    /** @return a hash consistent with {@link #equals} */
    @Override
    public int hashCode() {
        return toString().hashCode();
    }
}
