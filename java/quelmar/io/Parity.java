package quelmar.io;

/** The parity bit of each character, with its letter in the shorthand ("8N1"). */
public enum Parity {
    /** No parity bit. */
    NONE('N', Serovix.NOPARITY),
    /** A parity bit that makes the count of ones odd. */
    ODD('O', Serovix.ODDPARITY),
    /** A parity bit that makes the count of ones even. */
    EVEN('E', Serovix.EVENPARITY),
    /** A parity bit that is always 1. */
    MARK('M', Serovix.MARKPARITY),
    /** A parity bit that is always 0. */
    SPACE('S', Serovix.SPACEPARITY);

    private final char letter;
    final int code;

    Parity(char letter, int code) {
        this.letter = letter;
        this.code = code;
    }

    /** @return the letter of the shorthand: N, O, E, M or S */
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
