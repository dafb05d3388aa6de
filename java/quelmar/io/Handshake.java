package quelmar.io;

/** The handshaking a port reports as on ({@link LineSettings#handshake()}). */
public enum Handshake {
    /** XON/XOFF flow control of what the port sends. */
    XON_XOFF_OUTPUT(Serovix.HANDSHAKE_XON_XOFF_OUTPUT, "XON/XOFF output"),
    /** XON/XOFF flow control of what the port receives. */
    XON_XOFF_INPUT(Serovix.HANDSHAKE_XON_XOFF_INPUT, "XON/XOFF input"),
    /** RTS raised only while bytes go out (RS-485 direction control). */
    RTS_TOGGLE(Serovix.HANDSHAKE_RTS_TOGGLE, "RTS toggle"),
    /** Received bytes ignored while DSR is low. */
    DSR_SENSITIVITY(Serovix.HANDSHAKE_DSR_SENSITIVITY, "DSR sensitivity");

    final int bit;
    /** For people, as {@link LineSettings#describe()} lists it. */
    final String words;

    Handshake(int bit, String words) {
        this.bit = bit;
        this.words = words;
    }
}
