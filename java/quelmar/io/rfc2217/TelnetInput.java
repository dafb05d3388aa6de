package quelmar.io.rfc2217;

import static quelmar.io.rfc2217.Telnet.DO;
import static quelmar.io.rfc2217.Telnet.DONT;
import static quelmar.io.rfc2217.Telnet.IAC;
import static quelmar.io.rfc2217.Telnet.SB;
import static quelmar.io.rfc2217.Telnet.SE;
import static quelmar.io.rfc2217.Telnet.WILL;
import static quelmar.io.rfc2217.Telnet.WONT;

import java.io.ByteArrayOutputStream;

/**
 * Splits what a Telnet peer sends into data and commands, wherever the reads happen to cut it: a
 * doubled 255 becomes one data byte, option commands and subnegotiations go to the listener, and
 * the other commands (NOP, GA, DM...) carry nothing a serial port needs and are dropped. Not
 * thread-safe: one reader feeds it. Internal to Serovix, shared by its network ports and its port
 * server.
 */
public final class TelnetInput {
    /** What the peer said, in the order it said it. */
    public interface Listener {
        /** Data bytes; the array is the caller's, to be copied before returning. */
        void data(byte[] data, int offset, int length);

        /** WILL, WONT, DO or DONT for an option. */
        void option(int verb, int option);

        /** IAC SB option payload IAC SE, with the payload's doubled 255s undone. */
        void subnegotiation(int option, byte[] payload);
    }

    /** Longer subnegotiations than this are cut: none that a port server sends comes near it. */
    public static final int MAX_PAYLOAD = 1024;

    private enum State { DATA, COMMAND, OPTION, SB_OPTION, SB_DATA, SB_COMMAND }

    private final Listener listener;
    private State state = State.DATA;
    private int verb;
    private int sbOption;
    private final ByteArrayOutputStream payload = new ByteArrayOutputStream();

    /** A decoder that tells listener what arrives. */
    public TelnetInput(Listener listener) {
        this.listener = listener;
    }

    /**
     * Decodes bytes from the wire. Runs of data go to the listener as slices of {@code in}, so
     * that a command is always reported after the data that came before it.
     */
    public void decode(byte[] in, int offset, int length) {
        int run = offset;
        final int end = offset + length;
        for (int i = offset; i < end; i++) {
            final int b = in[i] & 0xFF;
            switch (state) {
                case DATA:
                    if (b == IAC) {
                        deliver(in, run, i);
                        state = State.COMMAND;
                    }
                    break;
                case COMMAND:
                    if (b == IAC) {
                        // A doubled 255: the second one starts the next run of data.
                        run = i;
                        state = State.DATA;
                    } else {
                        command(b);
                        run = i + 1;
                    }
                    break;
                case OPTION:
                    listener.option(verb, b);
                    state = State.DATA;
                    run = i + 1;
                    break;
                case SB_OPTION:
                    sbOption = b;
                    payload.reset();
                    state = State.SB_DATA;
                    break;
                case SB_DATA:
                    if (b == IAC) {
                        state = State.SB_COMMAND;
                    } else {
                        keep(b);
                    }
                    break;
                case SB_COMMAND:
                    if (b == IAC) {
                        keep(b);
                        state = State.SB_DATA;
                    } else if (b == SE) {
                        state = State.DATA;
                        run = i + 1;
                        listener.subnegotiation(sbOption, payload.toByteArray());
                    } else {
                        // An unterminated subnegotiation: drop it and take this as a command.
                        command(b);
                        run = i + 1;
                    }
                    break;
                default:
                    throw new AssertionError(state);
            }
        }
        if (state == State.DATA) deliver(in, run, end);
    }

    private void deliver(byte[] in, int from, int to) {
        if (to > from) listener.data(in, from, to - from);
    }

    /** The byte after an IAC. */
    private void command(int b) {
        if (b == WILL || b == WONT || b == DO || b == DONT) {
            verb = b;
            state = State.OPTION;
        } else if (b == SB) {
            state = State.SB_OPTION;
        } else {
            state = State.DATA;
        }
    }

    private void keep(int b) {
        if (payload.size() < MAX_PAYLOAD) payload.write(b);
    }
}
