package quelmar.io;

/** The parity bit of each character, with its letter in the shorthand ("8N1"). */
public enum Parity {
    NONE('N', Serovix.NOPARITY),
    ODD('O', Serovix.ODDPARITY),
    EVEN('E', Serovix.EVENPARITY),
    MARK('M', Serovix.MARKPARITY),
    SPACE('S', Serovix.SPACEPARITY);

    private final char letter;
    final int code;

    Parity(char letter, int code) {
        this.letter = letter;
        this.code = code;
    }

    /** The letter of the shorthand: N, O, E, M or S. */
    public char letter() {
        return letter;
    }

    /** The parity of a letter, in either case. */
    static Parity ofLetter(char letter) {
        for (Parity parity : values()) {
            if (parity.letter == Character.toUpperCase(letter)) return parity;
        }
        throw new IllegalArgumentException("no parity has the letter '" + letter + "'");
    }

    /** The parity of a Windows code, as the port reads it back. */
    static Parity ofCode(int code) {
        for (Parity parity : values()) {
            if (parity.code == code) return parity;
        }
        throw new IllegalArgumentException("no parity has the code " + code);
    }
}
