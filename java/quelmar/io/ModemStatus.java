package quelmar.io;

/** The modem lines a port reads: clear to send, data set ready, ring indicator, carrier detect. */
public final class ModemStatus {
    /** One of the lines a port reads, as {@link LineChange} names it. */
    public enum Line {
        /** Clear to send. */
        CTS,
        /** Data set ready. */
        DSR,
        /** Ring indicator. */
        RI,
        /** Carrier detect (DCD, RLSD). */
        CD
    }

    private final boolean cts;
    private final boolean dsr;
    private final boolean ri;
    private final boolean cd;

    /**
     * The lines as given, such as for a test's fake port.
     *
     * @param cts whether clear to send is on
     * @param dsr whether data set ready is on
     * @param ri whether the ring indicator is on
     * @param cd whether carrier detect is on
     */
    public ModemStatus(boolean cts, boolean dsr, boolean ri, boolean cd) {
        this.cts = cts;
        this.dsr = dsr;
        this.ri = ri;
        this.cd = cd;
    }

    /** The lines of a sum of Serovix.MS_*_ON bits. */
    static ModemStatus ofBits(int bits) {
        return new ModemStatus((bits & Serovix.MS_CTS_ON) != 0, (bits & Serovix.MS_DSR_ON) != 0,
                (bits & Serovix.MS_RING_ON) != 0, (bits & Serovix.MS_RLSD_ON) != 0);
    }

    /** @return whether clear to send (CTS) is on: the other end is ready to receive */
    public boolean cts() {
        return cts;
    }

    /** @return whether data set ready (DSR) is on: the other end is powered and connected */
    public boolean dsr() {
        return dsr;
    }

    /** @return whether the ring indicator (RI) is on: a modem sees an incoming call */
    public boolean ri() {
        return ri;
    }

    /** @return whether carrier detect (CD, DCD, RLSD) is on: a modem holds a connection */
    public boolean cd() {
        return cd;
    }

    /**
     * Whether one line is on.
     *
     * @param line the line
     * @return whether it is on
     * @throws NullPointerException when line is null
     */
    public boolean isOn(Line line) {
        switch (line) {
            case CTS: return cts;
            case DSR: return dsr;
            case RI: return ri;
            case CD: return cd;
            default: throw new AssertionError(line);
        }
    }

    /**
     * Whether other lines are in the same states.
     *
     * @param other what to compare with
     * @return true if other is a ModemStatus with each line the same
     */
    @Override
    public boolean equals(Object other) {
        if (!(other instanceof ModemStatus)) return false;
        final ModemStatus status = (ModemStatus) other;
        return cts == status.cts && dsr == status.dsr && ri == status.ri && cd == status.cd;
    }

    /** @return a hash of the four lines, consistent with {@link #equals} */
    @Override
    public int hashCode() {
        return (cts ? 8 : 0) | (dsr ? 4 : 0) | (ri ? 2 : 0) | (cd ? 1 : 0);
    }

    /**
     * The lines in words.
     *
     * @return the words, such as {@code "CTS on, DSR off, RI off, CD on"}
     */
    @Override
    public String toString() {
        return "CTS " + onOff(cts) + ", DSR " + onOff(dsr) + ", RI " + onOff(ri) + ", CD " + onOff(cd);
    }

    private static String onOff(boolean on) {
        return on ? "on" : "off";
    }
}
