package quelmar.io;

import java.io.ByteArrayOutputStream;

/** The Telnet commands and options a network port uses, and the framing of what it sends. */
final class Telnet {
    private Telnet() {}

    static final int IAC = 255;
    static final int DONT = 254;
    static final int DO = 253;
    static final int WONT = 252;
    static final int WILL = 251;
    static final int SB = 250;
    static final int SE = 240;

    static final int BINARY = 0;
    static final int ECHO = 1;
    static final int SUPPRESS_GO_AHEAD = 3;
    static final int COM_PORT_OPTION = 44;

    /** The data bytes as they go on the wire: every 255 doubled, so that it is not a command. */
    static byte[] escape(byte[] data, int offset, int length) {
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
    static byte[] command(int verb, int option) {
        return new byte[] {(byte) IAC, (byte) verb, (byte) option};
    }

    /** IAC SB option payload IAC SE, with the 255s of the payload doubled. */
    static byte[] subnegotiation(int option, byte[] payload) {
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
