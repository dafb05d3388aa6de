package quelmar.io.rfc2217;

import static quelmar.io.rfc2217.Telnet.BINARY;
import static quelmar.io.rfc2217.Telnet.COM_PORT_OPTION;
import static quelmar.io.rfc2217.Telnet.DO;
import static quelmar.io.rfc2217.Telnet.DONT;
import static quelmar.io.rfc2217.Telnet.SUPPRESS_GO_AHEAD;
import static quelmar.io.rfc2217.Telnet.WILL;
import static quelmar.io.rfc2217.Telnet.WONT;

import java.io.ByteArrayOutputStream;

/**
 * One side of the option negotiation for a serial port: binary both ways, so that every byte
 * value passes untouched; no go-aheads; and the COM port option, which the client performs and
 * the server accepts. Each side of each option is off, asked for, or on; an option is only ever
 * answered when its state changes, so that two peers cannot loop on it. Every other option is
 * refused. Internal to Serovix, shared by its network ports and its port server.
 */
public final class TelnetOptions {
    /** Where the negotiation stands. */
    public enum Outcome {
        /** Still waiting for answers. */
        PENDING,
        /** Binary both ways and the COM port option on. */
        READY,
        /** The peer turned one of them down. */
        REFUSED
    }

    private enum Side { OFF, ASKED, ON }

    private static final int OPTIONS = 256;
    private static final int[] CLIENT_PERFORMS = {BINARY, SUPPRESS_GO_AHEAD, COM_PORT_OPTION};
    private static final int[] SERVER_PERFORMS = {BINARY, SUPPRESS_GO_AHEAD};

    /** The options this side performs (WILL) and those it has the peer perform (DO). */
    private final int[] wantOurs;
    private final int[] wantTheirs;
    private final Side[] ours = new Side[OPTIONS];
    private final Side[] theirs = new Side[OPTIONS];
    /** Ours on a client, theirs on a server. */
    private final Side[] comPort;
    private String refused;

    /** The client's side, as a network port negotiates. */
    public TelnetOptions() {
        this(CLIENT_PERFORMS, SERVER_PERFORMS, true);
    }

    private TelnetOptions(int[] wantOurs, int[] wantTheirs, boolean client) {
        this.wantOurs = wantOurs;
        this.wantTheirs = wantTheirs;
        this.comPort = client ? ours : theirs;
        java.util.Arrays.fill(ours, Side.OFF);
        java.util.Arrays.fill(theirs, Side.OFF);
    }

    /** The server's side: it performs binary and no go-aheads, and has the client do all three. */
    public static TelnetOptions server() {
        return new TelnetOptions(SERVER_PERFORMS, CLIENT_PERFORMS, false);
    }

    /** The requests that open the negotiation. */
    public byte[] start() {
        final ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (int option : wantOurs) {
            ours[option] = Side.ASKED;
            write(out, WILL, option);
        }
        for (int option : wantTheirs) {
            theirs[option] = Side.ASKED;
            write(out, DO, option);
        }
        return out.toByteArray();
    }

    /** Takes the peer's WILL, WONT, DO or DONT; returns what to answer (often nothing). */
    public byte[] received(int verb, int option) {
        final ByteArrayOutputStream out = new ByteArrayOutputStream();
        switch (verb) {
            case DO:
                if (ours[option] == Side.OFF) {
                    if (wanted(wantOurs, option)) {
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
                    if (wanted(wantTheirs, option)) {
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
     * Ready once binary runs both ways and the COM port option is on; refused when the peer
     * turns down one of them. Going ahead is optional: the peer may send go-aheads, which are
     * dropped.
     */
    public Outcome outcome() {
        if (ours[BINARY] == Side.ON && theirs[BINARY] == Side.ON
                && comPort[COM_PORT_OPTION] == Side.ON) {
            return Outcome.READY;
        }
        if (ours[BINARY] == Side.OFF || theirs[BINARY] == Side.OFF
                || comPort[COM_PORT_OPTION] == Side.OFF) {
            return Outcome.REFUSED;
        }
        return Outcome.PENDING;
    }

    /** What the peer turned down, for the message: "WILL 44", or null. */
    public String refused() {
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
