package quelmar.io;

import static quelmar.io.Telnet.BINARY;
import static quelmar.io.Telnet.COM_PORT_OPTION;
import static quelmar.io.Telnet.DO;
import static quelmar.io.Telnet.DONT;
import static quelmar.io.Telnet.SUPPRESS_GO_AHEAD;
import static quelmar.io.Telnet.WILL;
import static quelmar.io.Telnet.WONT;

import java.io.ByteArrayOutputStream;

/**
 * The client's side of the option negotiation for a serial port: binary both ways, so that every
 * byte value passes untouched; no go-aheads; and the COM port option, which the server must
 * accept. Each side of each option is off, asked for, or on; an option is only ever answered
 * when its state changes, so that two peers cannot loop on it. Every other option is refused.
 */
final class TelnetOptions {
    /** Where the negotiation stands. */
    enum Outcome { PENDING, READY, REFUSED }

    private enum Side { OFF, ASKED, ON }

    private static final int OPTIONS = 256;
    private static final int[] OURS = {BINARY, SUPPRESS_GO_AHEAD, COM_PORT_OPTION};
    private static final int[] THEIRS = {BINARY, SUPPRESS_GO_AHEAD};

    /** Options this client performs (WILL), and options it has the server perform (DO). */
    private final Side[] ours = new Side[OPTIONS];
    private final Side[] theirs = new Side[OPTIONS];
    private String refused;

    TelnetOptions() {
        java.util.Arrays.fill(ours, Side.OFF);
        java.util.Arrays.fill(theirs, Side.OFF);
    }

    /** The requests that open the negotiation. */
    byte[] start() {
        final ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (int option : OURS) {
            ours[option] = Side.ASKED;
            write(out, WILL, option);
        }
        for (int option : THEIRS) {
            theirs[option] = Side.ASKED;
            write(out, DO, option);
        }
        return out.toByteArray();
    }

    /** Takes the server's WILL, WONT, DO or DONT; returns what to answer (often nothing). */
    byte[] received(int verb, int option) {
        final ByteArrayOutputStream out = new ByteArrayOutputStream();
        switch (verb) {
            case DO:
                if (ours[option] == Side.OFF) {
                    if (wanted(OURS, option)) {
                        write(out, WILL, option);
                    } else {
                        write(out, WONT, option);
                        break;
                    }
                }
                ours[option] = Side.ON;
                break;
            case DONT:
                if (ours[option] == Side.ON) write(out, WONT, option);
                if (ours[option] == Side.ASKED) refuse("WILL", option);
                ours[option] = Side.OFF;
                break;
            case WILL:
                if (theirs[option] == Side.OFF) {
                    if (wanted(THEIRS, option)) {
                        write(out, DO, option);
                    } else {
                        write(out, DONT, option);
                        break;
                    }
                }
                theirs[option] = Side.ON;
                break;
            case WONT:
                if (theirs[option] == Side.ON) write(out, DONT, option);
                if (theirs[option] == Side.ASKED) refuse("DO", option);
                theirs[option] = Side.OFF;
                break;
            default:
                throw new IllegalArgumentException("not an option verb: " + verb);
        }
        return out.toByteArray();
    }

    /**
     * Ready once binary runs both ways and the server takes the COM port option; refused when it
     * turns down one of them. Going ahead is optional: the server may send go-aheads, which are
     * dropped.
     */
    Outcome outcome() {
        if (ours[BINARY] == Side.ON && theirs[BINARY] == Side.ON
                && ours[COM_PORT_OPTION] == Side.ON) {
            return Outcome.READY;
        }
        if (ours[BINARY] == Side.OFF || theirs[BINARY] == Side.OFF
                || ours[COM_PORT_OPTION] == Side.OFF) {
            return Outcome.REFUSED;
        }
        return Outcome.PENDING;
    }

    /** What the server turned down, for the message: "WILL 44", or null. */
    String refused() {
        return refused;
    }

    private void refuse(String request, int option) {
        if (refused == null && option != SUPPRESS_GO_AHEAD) refused = request + " " + option;
    }

    private static boolean wanted(int[] options, int option) {
        for (int o : options) {
            if (o == option) return true;
        }
        return false;
    }

    private static void write(ByteArrayOutputStream out, int verb, int option) {
        final byte[] command = Telnet.command(verb, option);
        out.write(command, 0, command.length);
    }
}
