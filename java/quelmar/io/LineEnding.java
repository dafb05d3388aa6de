package quelmar.io;

/** What ends a line of text: {@link Framing#lines(LineEnding)}. */
public enum LineEnding {
    /** A line feed, 0x0A. */
    LF,
    /** A carriage return and a line feed, 0x0D 0x0A. */
    CRLF,
    /** A carriage return, 0x0D. */
    CR,
    /**
     * Any of LF, CRLF and CR: a CR ends its line at once, and an LF right after it belongs to
     * the same ending, even when it comes in a later read.
     */
    ANY
}
