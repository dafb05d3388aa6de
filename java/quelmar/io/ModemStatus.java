package quelmar.io;

/** The modem lines a port reads: clear to send, data set ready, ring indicator, carrier detect. */
public final class ModemStatus {
    private final boolean cts;
    private final boolean dsr;
    private final boolean ri;
    private final boolean cd;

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

    public boolean cts() {
        return cts;
    }

    public boolean dsr() {
        return dsr;
    }

    public boolean ri() {
        return ri;
    }

    public boolean cd() {
        return cd;
    }

    @Override
    public boolean equals(Object other) {
        if (!(other instanceof ModemStatus)) return false;
        final ModemStatus status = (ModemStatus) other;
        return cts == status.cts && dsr == status.dsr && ri == status.ri && cd == status.cd;
    }

    @Override
    public int hashCode() {
        return (cts ? 8 : 0) | (dsr ? 4 : 0) | (ri ? 2 : 0) | (cd ? 1 : 0);
    }

    /** For example "CTS on, DSR off, RI off, CD on". */
    @Override
    public String toString() {
        return "CTS " + onOff(cts) + ", DSR " + onOff(dsr) + ", RI " + onOff(ri) + ", CD " + onOff(cd);
    }

    private static String onOff(boolean on) {
        return on ? "on" : "off";
    }
}
