package quelmar.io.rfc2217;

import quelmar.io.ModemStatus;
import quelmar.io.Parity;
import quelmar.io.StopBits;

/**
 * The library's values as the COM port option codes them, both ways: parity, stop bits, and the
 * modem lines with their changes. Internal to Serovix, shared by its network ports and its port
 * server.
 */
public final class ComPortCodes {
    private ComPortCodes() {}

    /**
     * The modem lines as NOTIFY-MODEMSTATE's upper bits.
     *
     * @param status the lines
     * @return the MODEM_CD, MODEM_RI, MODEM_DSR and MODEM_CTS bits of {@link ComPort} for those on
     */
    public static int modemState(ModemStatus status) {
        return (status.cd() ? ComPort.MODEM_CD : 0) | (status.ri() ? ComPort.MODEM_RI : 0)
                | (status.dsr() ? ComPort.MODEM_DSR : 0) | (status.cts() ? ComPort.MODEM_CTS : 0);
    }

    /**
     * NOTIFY-MODEMSTATE's lower bits, what changed between two states: CTS, DSR and CD changed,
     * and RI's trailing edge (it went off).
     *
     * @param before the lines as last told, as {@link #modemState}
     * @param now the lines now
     * @return the change bits
     */
    public static int modemChanges(int before, int now) {
        final int flipped = before ^ now;
        return ((flipped & ComPort.MODEM_CTS) != 0 ? ComPort.MODEM_CTS_CHANGED : 0)
                | ((flipped & ComPort.MODEM_DSR) != 0 ? ComPort.MODEM_DSR_CHANGED : 0)
                | ((before & ~now & ComPort.MODEM_RI) != 0 ? ComPort.MODEM_RI_ENDED : 0)
                | ((flipped & ComPort.MODEM_CD) != 0 ? ComPort.MODEM_CD_CHANGED : 0);
    }

    /** The parities in the order of their codes, PARITY_NONE first. */
    private static final Parity[] PARITIES =
        {Parity.NONE, Parity.ODD, Parity.EVEN, Parity.MARK, Parity.SPACE};
    /** The stop bits in the order of their codes, STOP_ONE first. */
    private static final StopBits[] STOP_BITS =
        {StopBits.ONE, StopBits.TWO, StopBits.ONE_POINT_FIVE};

    /**
     * The code of a parity in SET-PARITY.
     *
     * @param parity the parity
     * @return its code, PARITY_NONE to PARITY_SPACE of {@link ComPort}
     */
    public static int parityCode(Parity parity) {
        return codeOf(PARITIES, parity);
    }

    /**
     * The parity of a SET-PARITY code.
     *
     * @param code the code
     * @return the parity, or null for a code that names none (as CURRENT)
     */
    public static Parity parityOf(int code) {
        return code >= 1 && code <= PARITIES.length ? PARITIES[code - 1] : null;
    }

    /**
     * The code of stop bits in SET-STOPSIZE.
     *
     * @param stopBits the stop bits
     * @return their code, STOP_ONE, STOP_TWO or STOP_ONE_POINT_FIVE of {@link ComPort}
     */
    public static int stopBitsCode(StopBits stopBits) {
        return codeOf(STOP_BITS, stopBits);
    }

    /**
     * The stop bits of a SET-STOPSIZE code.
     *
     * @param code the code
     * @return the stop bits, or null for a code that names none (as CURRENT)
     */
    public static StopBits stopBitsOf(int code) {
        return code >= 1 && code <= STOP_BITS.length ? STOP_BITS[code - 1] : null;
    }

    private static <T> int codeOf(T[] codes, T value) {
        for (int i = 0; i < codes.length; i++) {
            if (codes[i] == value) return i + 1;
        }
        throw new NullPointerException("no code for " + value);
    }
}
