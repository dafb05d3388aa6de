package quelmar.io.rfc2217;

import java.io.ByteArrayOutputStream;

/**
 * The Telnet commands and options a serial port over the network uses, and the framing of what
 * either side sends. Internal to Serovix, shared by its network ports and its port server.
 */
public final class Telnet {
    private Telnet() {}

    public static final int IAC = 255;
    public static final int DONT = 254;
    public static final int DO = 253;
    public static final int WONT = 252;
    public static final int WILL = 251;
    public static final int SB = 250;
    public static final int SE = 240;

    public static final int BINARY = 0;
    public static final int ECHO = 1;
    public static final int SUPPRESS_GO_AHEAD = 3;
    public static final int COM_PORT_OPTION = 44;

    /** The data bytes as they go on the wire: every 255 doubled, so that it is not a command. */
    public static byte[] escape(byte[] data, int offset, int length) {
        int iacs = 0;
        for (int i = offset; i < offset + length; i++) {
            if ((data[i] & 0xFF) == IAC) iacs++;
        }
        final byte[] wire = new byte[length + iacs];
        int at = 0;
        for (int i = offset; i < offset + length; i++) {
            wire[at++] = data[i];
            if ((data[i] & 0xFF) == IAC) wire[at++] = (byte) IAC;
        }
        return wire;
    }

    /** IAC verb option: WILL, WONT, DO or DONT. */
    public static byte[] command(int verb, int option) {
        return new byte[] {(byte) IAC, (byte) verb, (byte) option};
    }

    /** IAC SB option payload IAC SE, with the 255s of the payload doubled. */
    public static byte[] subnegotiation(int option, byte[] payload) {
        final ByteArrayOutputStream frame = new ByteArrayOutputStream(payload.length + 6);
        frame.write(IAC);
        frame.write(SB);
        frame.write(option);
        final byte[] escaped = escape(payload, 0, payload.length);
        frame.write(escaped, 0, escaped.length);
        frame.write(IAC);
        frame.write(SE);
        return frame.toByteArray();
    }
}
