package quelmar.io;

/** The stop bits after each character, with their text in the shorthand ("8N1", "5N1.5"). */
public enum StopBits {
    /** One stop bit, the usual. */
    ONE("1", Serovix.ONESTOPBIT),
    /** One and a half stop bits; only with 5 data bits. */
    ONE_POINT_FIVE("1.5", Serovix.ONE5STOPBITS),
    /** Two stop bits; not with 5 data bits. */
    TWO("2", Serovix.TWOSTOPBITS);

    private final String text;
    final int code;

    StopBits(String text, int code) {
        this.text = text;
        this.code = code;
    }

    /** @return the text of the shorthand: 1, 1.5 or 2 */
    public String text() {
        return text;
    }

    static StopBits ofText(String text) {
        for (StopBits stopBits : values()) {
            if (stopBits.text.equals(text)) return stopBits;
        }
        throw new IllegalArgumentException("no stop bits are written \"" + text + "\"");
    }

    /** The stop bits of a Windows code, as the port reads it back. */
    static StopBits ofCode(int code) {
        for (StopBits stopBits : values()) {
            if (stopBits.code == code) return stopBits;
        }
        throw new IllegalArgumentException("no stop bits have the code " + code);
    }
}
