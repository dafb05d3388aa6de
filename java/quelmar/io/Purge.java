package quelmar.io;

/** What {@link SerialPort#purge} discards. */
public enum Purge {
    /** What was received and not yet read. */
    INPUT(Serovix.PURGE_RXCLEAR),
    /** What was written and not yet sent; it is never sent. */
    OUTPUT(Serovix.PURGE_TXCLEAR);

    final int flag;

    Purge(int flag) {
        this.flag = flag;
    }
}
