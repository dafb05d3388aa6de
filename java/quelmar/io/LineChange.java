package quelmar.io;

/**
 * One modem line that changed, with its new state and the state of all four lines as the same
 * look found them ({@link LineListener}).
 */
public final class LineChange {
    private final ModemStatus.Line line;
    private final ModemStatus lines;

    /**
     * A change as given, such as for a test of a listener.
     *
     * @param line the line that changed
     * @param lines the lines after the change; {@code line} is in its new state there
     * @throws NullPointerException when line or lines is null
     */
    public LineChange(ModemStatus.Line line, ModemStatus lines) {
        if (line == null) throw new NullPointerException("line");
        if (lines == null) throw new NullPointerException("lines");
        this.line = line;
        this.lines = lines;
    }

    /** @return the line that changed */
    public ModemStatus.Line line() {
        return line;
    }

    /** @return whether the line is on now */
    public boolean isOn() {
        return lines.isOn(line);
    }

    /** @return all four lines as they were found with this change */
    public ModemStatus lines() {
        return lines;
    }

    /**
     * Whether another change is of the same line to the same lines.
     *
     * @param other what to compare with
     * @return true if other is a LineChange of the same line with the same lines
     */
    @Override
    public boolean equals(Object other) {
        if (!(other instanceof LineChange)) return false;
        final LineChange change = (LineChange) other;
        return line == change.line && lines.equals(change.lines);
    }

    /** @return a hash of the line and the lines, consistent with {@link #equals} */
    @Override
    public int hashCode() {
        return line.hashCode() * 31 + lines.hashCode();
    }

    /**
     * The change in words.
     *
     * @return the words, such as {@code "CD off (CTS on, DSR on, RI off, CD off)"}
     */
    @Override
    public String toString() {
        return line + (isOn() ? " on" : " off") + " (" + lines + ")";
    }
}
