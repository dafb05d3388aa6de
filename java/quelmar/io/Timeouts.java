package quelmar.io;

/**
 * How long {@link SerialPort#read} and {@link SerialPort#write} wait: one of the named modes, or
 * the five raw values of Windows' COMMTIMEOUTS for those who know them. Immutable. The Java side
 * applies them the same way for every kind of port and on every system (see {@link SerialPort}).
 * A program that waits for whole messages (a line, a reply that ends at a silence) is better
 * served by a {@link FramedReader}, which takes its own time limit on each call.
 *
 * <p>Raw values are unsigned 32-bit milliseconds carried in an {@code int}: -1 is
 * {@link Serovix#MAXDWORD}. A read of {@code count} bytes, with I the read interval, M the read
 * multiplier and C the read constant, and T = M × count + C its total limit:
 *
 * <table>
 * <caption>Every read mode, by Windows' rules</caption>
 * <tr><th>I</th><th>M</th><th>C</th><th>a read returns</th><th>named</th></tr>
 * <tr><td>MAXDWORD</td><td>0</td><td>0</td><td>at once, with what has arrived, perhaps
 *     nothing</td><td>{@link #nonBlocking()}</td></tr>
 * <tr><td>MAXDWORD</td><td>MAXDWORD</td><td>0</td><td>at once, as above</td><td></td></tr>
 * <tr><td>MAXDWORD</td><td>MAXDWORD</td><td>C &gt; 0</td><td>as soon as any bytes are there, or
 *     with none after C</td><td>{@link #firstByteOrMillis}</td></tr>
 * <tr><td>MAXDWORD</td><td colspan="2">any other (T &gt; 0)</td><td>at once when bytes are there
 *     as it begins; else with the whole count, or what came within T</td><td></td></tr>
 * <tr><td>0</td><td>0</td><td>0</td><td>with the whole count, however long that takes</td>
 *     <td>{@link #blocking()}</td></tr>
 * <tr><td>0</td><td colspan="2">T &gt; 0</td><td>with the whole count, or what came within T</td>
 *     <td>{@link #totalMillis}</td></tr>
 * <tr><td>I &gt; 0</td><td>0</td><td>0</td><td>waits <b>for ever</b> for the first byte, then
 *     returns with the whole count or once I passes without a byte</td>
 *     <td>{@link #interByteGapMillis}</td></tr>
 * <tr><td>I &gt; 0</td><td colspan="2">T &gt; 0</td><td>with the whole count, once I passes
 *     without a byte after the first, or at T with what came (perhaps nothing)</td>
 *     <td>{@link #replyThenGapMillis}</td></tr>
 * </table>
 *
 * <p>The three read values may not all be MAXDWORD. Writes wait at most writeMultiplier × count +
 * writeConstant in all; both 0 means until every byte is taken ({@link #withWriteTimeoutMillis}).
 * The streams follow the same values, except that under {@link #blocking()} a stream read returns
 * with the first bytes, as a stream's read does, and that a read that ends with nothing throws
 * {@link SerialPortTimeoutException}.
 */
public final class Timeouts {
    private static final int MAXDWORD = Serovix.MAXDWORD;

    private final int readInterval;
    private final int readMultiplier;
    private final int readConstant;
    private final int writeMultiplier;
    private final int writeConstant;

    private Timeouts(int readInterval, int readMultiplier, int readConstant, int writeMultiplier,
            int writeConstant) {
        if (readInterval == MAXDWORD && readMultiplier == MAXDWORD && readConstant == MAXDWORD) {
            throw new IllegalArgumentException("the read timeouts cannot all be MAXDWORD");
        }
        this.readInterval = readInterval;
        this.readMultiplier = readMultiplier;
        this.readConstant = readConstant;
        this.writeMultiplier = writeMultiplier;
        this.writeConstant = writeConstant;
    }

    /**
     * A read returns at once with what has arrived, perhaps nothing.
     *
     * @return these timeouts, with no write timeout
     */
    public static Timeouts nonBlocking() {
        return new Timeouts(MAXDWORD, 0, 0, 0, 0);
    }

    /**
     * A read returns when the whole count has arrived, however long that takes.
     *
     * @return these timeouts, with no write timeout
     */
    public static Timeouts blocking() {
        return new Timeouts(0, 0, 0, 0, 0);
    }

    /**
     * A read returns as soon as bytes are there, or with none after {@code millis}.
     *
     * @param millis how long to wait for the first byte, above 0
     * @return these timeouts, with no write timeout
     * @throws IllegalArgumentException if millis is 0 or less
     */
    public static Timeouts firstByteOrMillis(int millis) {
        return new Timeouts(MAXDWORD, MAXDWORD, positive(millis), 0, 0);
    }

    /**
     * A read returns with the whole count, or with what arrived after {@code millis} in all.
     *
     * @param millis how long a read may take in all, above 0
     * @return these timeouts, with no write timeout
     * @throws IllegalArgumentException if millis is 0 or less
     */
    public static Timeouts totalMillis(int millis) {
        return new Timeouts(0, 0, positive(millis), 0, 0);
    }

    /**
     * A read waits for the first byte as long as it takes, then returns with the whole count or
     * once {@code millis} pass without a further byte: the end of a message. It waits for ever
     * when nothing comes; for a reply that may never come, see {@link #replyThenGapMillis}.
     *
     * @param millis the longest gap between two bytes, above 0
     * @return these timeouts, with no write timeout
     * @throws IllegalArgumentException if millis is 0 or less
     */
    public static Timeouts interByteGapMillis(int millis) {
        return new Timeouts(positive(millis), 0, 0, 0, 0);
    }

    /**
     * A reply within {@code replyMillis}, then the end of the message at a gap of
     * {@code gapMillis}: a read returns with the whole count, once {@code gapMillis} pass without
     * a byte after the first, or after {@code replyMillis} in all with what came, perhaps nothing
     * (COMMTIMEOUTS gap/0/reply). The reply's time bounds the whole read, so a message still
     * coming then is cut; a {@link FramedReader} over {@link Framing#silenceMillis} keeps it
     * instead, and times its gap from the reply's first byte on.
     *
     * @param replyMillis how long the whole read may take, above 0
     * @param gapMillis the gap that ends a message, above 0
     * @return these timeouts, with no write timeout
     * @throws IllegalArgumentException if either is 0 or less
     */
    public static Timeouts replyThenGapMillis(int replyMillis, int gapMillis) {
        return new Timeouts(positive(gapMillis), 0, positive(replyMillis), 0, 0);
    }

    /**
     * The five COMMTIMEOUTS values, in Windows' order, each unsigned milliseconds; -1 is MAXDWORD.
     * A read waits at most readMultiplier × count + readConstant in all and at most readInterval
     * between two bytes (0: no such limit); the table above gives every combination.
     *
     * @param readInterval the longest gap between two bytes of a read
     * @param readMultiplier the time a read may take for each byte asked for
     * @param readConstant the time a read may take on top
     * @param writeMultiplier the time a write may take for each byte
     * @param writeConstant the time a write may take on top
     * @return these timeouts
     * @throws IllegalArgumentException if the three read values are all MAXDWORD, which Windows
     *     refuses
     */
    public static Timeouts raw(int readInterval, int readMultiplier, int readConstant,
            int writeMultiplier, int writeConstant) {
        return new Timeouts(readInterval, readMultiplier, readConstant, writeMultiplier, writeConstant);
    }

    /**
     * These read timeouts, with writes ending after {@code millis} in all.
     *
     * @param millis how long a write may take in all; 0: until every byte is taken
     * @return the new timeouts
     * @throws IllegalArgumentException if millis is below 0
     */
    public Timeouts withWriteTimeoutMillis(int millis) {
        if (millis < 0) throw new IllegalArgumentException("write timeout " + millis + " ms: below 0");
        return new Timeouts(readInterval, readMultiplier, readConstant, 0, millis);
    }

    /**
     * COMMTIMEOUTS' ReadIntervalTimeout.
     *
     * @return the longest gap between two bytes of a read, in milliseconds; -1 is MAXDWORD
     */
    public int readInterval() {
        return readInterval;
    }

    /**
     * COMMTIMEOUTS' ReadTotalTimeoutMultiplier.
     *
     * @return the milliseconds a read may take for each byte asked for; -1 is MAXDWORD
     */
    public int readMultiplier() {
        return readMultiplier;
    }

    /**
     * COMMTIMEOUTS' ReadTotalTimeoutConstant.
     *
     * @return the milliseconds a read may take on top; -1 is MAXDWORD
     */
    public int readConstant() {
        return readConstant;
    }

    /**
     * COMMTIMEOUTS' WriteTotalTimeoutMultiplier.
     *
     * @return the milliseconds a write may take for each byte, unsigned
     */
    public int writeMultiplier() {
        return writeMultiplier;
    }

    /**
     * COMMTIMEOUTS' WriteTotalTimeoutConstant.
     *
     * @return the milliseconds a write may take on top, unsigned
     */
    public int writeConstant() {
        return writeConstant;
    }

    /**
     * Whether other timeouts have the same five values.
     *
     * @param other what to compare with
     * @return true if other is Timeouts with the same values
     */
    @Override
    public boolean equals(Object other) {
        if (!(other instanceof Timeouts)) return false;
        final Timeouts timeouts = (Timeouts) other;
        return readInterval == timeouts.readInterval && readMultiplier == timeouts.readMultiplier
                && readConstant == timeouts.readConstant
                && writeMultiplier == timeouts.writeMultiplier
                && writeConstant == timeouts.writeConstant;
    }

    /** @return a hash of the five values, consistent with {@link #equals} */
    @Override
    public int hashCode() {
        return (((readInterval * 31 + readMultiplier) * 31 + readConstant) * 31 + writeMultiplier) * 31
                + writeConstant;
    }

    /**
     * The timeouts in words.
     *
     * @return the words, such as {@code "first byte or 500 ms, writes within 1000 ms"}
     */
    @Override
    public String toString() {
        return readInWords() + ", " + writeInWords();
    }

    private String readInWords() {
        if (equalReads(nonBlocking())) return "non-blocking";
        if (equalReads(blocking())) return "blocking until the whole count";
        if (readInterval == MAXDWORD && readMultiplier == MAXDWORD && readConstant != 0) {
            return "first byte or " + unsigned(readConstant) + " ms";
        }
        if (readInterval == 0 && readMultiplier == 0) return "total " + unsigned(readConstant) + " ms";
        if (readMultiplier == 0 && readConstant == 0 && readInterval != MAXDWORD) {
            return "inter-byte gap " + unsigned(readInterval) + " ms";
        }
        if (readMultiplier == 0 && readInterval != MAXDWORD) {
            return "reply within " + unsigned(readConstant) + " ms, then a gap of "
                    + unsigned(readInterval) + " ms";
        }
        return "read interval " + unsigned(readInterval) + " ms, multiplier " + unsigned(readMultiplier)
                + " ms, constant " + unsigned(readConstant) + " ms";
    }

    private String writeInWords() {
        if (writeMultiplier == 0 && writeConstant == 0) return "writes until all is taken";
        if (writeMultiplier == 0) return "writes within " + unsigned(writeConstant) + " ms";
        return "writes within " + unsigned(writeMultiplier) + " ms a byte + " + unsigned(writeConstant)
                + " ms";
    }

    private boolean equalReads(Timeouts named) {
        return readInterval == named.readInterval && readMultiplier == named.readMultiplier
                && readConstant == named.readConstant;
    }

    static long unsigned(int value) {
        return value & 0xFFFF_FFFFL;
    }

    private static int positive(int millis) {
        if (millis <= 0) throw new IllegalArgumentException(millis + " ms: must be above 0");
        return millis;
    }
}
