package quelmar.io;

/** The handshaking a port reports as on ({@link LineSettings#handshake()}). */
public enum Handshake {
    /** XON/XOFF flow control of what the port sends. */
    XON_XOFF_OUTPUT(Serovix.HANDSHAKE_XON_XOFF_OUTPUT),
    /** XON/XOFF flow control of what the port receives. */
    XON_XOFF_INPUT(Serovix.HANDSHAKE_XON_XOFF_INPUT),
    /** RTS raised only while bytes go out (RS-485 direction control). */
    RTS_TOGGLE(Serovix.HANDSHAKE_RTS_TOGGLE),
    /** Received bytes ignored while DSR is low. */
    DSR_SENSITIVITY(Serovix.HANDSHAKE_DSR_SENSITIVITY);

    final int bit;

    Handshake(int bit) {
        this.bit = bit;
    }
}
