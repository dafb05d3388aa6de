package quelmar.serovix.tool;

import java.nio.charset.StandardCharsets;
import java.util.function.UnaryOperator;
import quelmar.io.FlowControl;
import quelmar.io.Handshake;
import quelmar.io.LineSettings;
import quelmar.io.Parity;
import quelmar.io.Purge;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
import quelmar.io.StopBits;
import quelmar.io.rfc2217.ComPort;
import quelmar.io.rfc2217.ComPortCodes;

/**
 * A client's COM port requests carried out on the served port, each answered with what the port
 * has afterwards: a refusal is an answer that differs from the request. What the port refuses, or
 * cannot do at all (hardware or XON/XOFF flow control, which the library can only leave as the
 * system has it; DTR and RTS on a device without them), is left as it was. Not thread-safe: the
 * session's reading thread makes every request.
 */
final class ComPortRequests {
    private static final String SIGNATURE = "Serovix " + Main.VERSION;

    private final SerialPort port;
    private final ServeLog log;
    private final String client;
    private final HeldLines held;
    private final ControlLine inBreak;
    private final ControlLine dtr;
    private final ControlLine rts;
    private final ControlLine[] lines;
    /** Which modem lines and changes the client wants notified; RFC 2217's default is all. */
    private int modemMask = ComPort.MODEM_LINES_AND_CHANGES;

    /**
     * DTR and RTS as the server last set them. The port stays open from one client to the next
     * and cannot be asked for them, so each client starts from what the last one left: high
     * after the open. The break is each client's own, ended when it goes.
     */
    static final class HeldLines {
        private volatile boolean dtr = true;
        private volatile boolean rts = true;
    }

    ComPortRequests(SerialPort port, ServeLog log, String client, HeldLines held) {
        this.port = port;
        this.log = log;
        this.client = client;
        this.held = held;
        this.inBreak = new ControlLine("break", ComPort.BREAK_CURRENT, ComPort.BREAK_ON,
                ComPort.BREAK_OFF, port::setBreak, false);
        this.dtr = new ControlLine("DTR", ComPort.DTR_CURRENT, ComPort.DTR_ON, ComPort.DTR_OFF,
                port::setDtr, held.dtr);
        this.rts = new ControlLine("RTS", ComPort.RTS_CURRENT, ComPort.RTS_ON, ComPort.RTS_OFF,
                port::setRts, held.rts);
        this.lines = new ControlLine[] {inBreak, dtr, rts};
    }

    /** The modem lines and changes the client wants notified. */
    int modemMask() {
        return modemMask;
    }

    /**
     * Carries out a request (FLOWCONTROL-SUSPEND and -RESUME are the session's) and returns the
     * payload of the answer; null for one that has none.
     *
     * @throws SerialPortException when the port fails otherwise than by refusing
     */
    byte[] answer(ComPort.Reply request) throws SerialPortException {
        final int value = request.value;
        switch (request.command) {
            case ComPort.SIGNATURE:
                return signature();
            case ComPort.SET_BAUDRATE:
                if (value != ComPort.CURRENT) {
                    change("baud rate " + Integer.toUnsignedString(value),
                            s -> s.withBaudRate(value));
                }
                return answer(request.command, port.settings().baudRate());
            case ComPort.SET_DATASIZE:
                if (value != ComPort.CURRENT) {
                    change(value + " data bits", s -> withDataBits(s, value));
                }
                return answer(request.command, port.settings().dataBits());
            case ComPort.SET_PARITY:
                final Parity parity = ComPortCodes.parityOf(value);
                if (parity != null) change("parity " + parity, s -> s.withParity(parity));
                return answer(request.command, ComPortCodes.parityCode(port.settings().parity()));
            case ComPort.SET_STOPSIZE:
                final StopBits stopBits = ComPortCodes.stopBitsOf(value);
                if (stopBits != null) {
                    change(stopBits.text() + " stop bits", s -> s.withStopBits(stopBits));
                }
                return answer(request.command,
                        ComPortCodes.stopBitsCode(port.settings().stopBits()));
            case ComPort.SET_CONTROL:
                final int now = control(value);
                return now < 0 ? null : answer(request.command, now);
            case ComPort.SET_MODEMSTATE_MASK:
                modemMask = value;
                return answer(request.command, value);
            case ComPort.SET_LINESTATE_MASK:
                // The library reports no line errors apart from the bytes: nothing to notify.
                return answer(request.command, value);
            case ComPort.PURGE_DATA:
                purge(value);
                return answer(request.command, value);
            default:
                return null;
        }
    }

    /** Ends a break the client left on: the line must not stay held after it has gone. */
    void release() throws SerialPortException {
        if (inBreak.high) inBreak.answer(ComPort.BREAK_OFF);
    }

    private byte[] answer(int command, int value) {
        log.detail(client + ": answered " + ComPort.name(command) + " "
                + Integer.toUnsignedString(value));
        return ComPort.serverMessage(command, value);
    }

    private static byte[] signature() {
        final byte[] text = SIGNATURE.getBytes(StandardCharsets.US_ASCII);
        final byte[] payload = new byte[text.length + 1];
        payload[0] = (byte) (ComPort.SIGNATURE + ComPort.SERVER);
        System.arraycopy(text, 0, payload, 1, text.length);
        return payload;
    }

    /** The SET-CONTROL value the port has now for what value is about; -1 for no answer. */
    private int control(int value) throws SerialPortException {
        switch (value) {
            case ComPort.FLOW_OUT_NONE:
            case ComPort.FLOW_IN_NONE:
                change("no flow control", s -> s.withFlowControl(FlowControl.NONE));
                return value == ComPort.FLOW_OUT_NONE ? flowOut() : flowIn();
            case ComPort.FLOW_OUT_CURRENT:
                return flowOut();
            case ComPort.FLOW_IN_CURRENT:
                return flowIn();
            case ComPort.FLOW_OUT_XON_XOFF:
            case ComPort.FLOW_OUT_HARDWARE:
            case ComPort.FLOW_OUT_DCD:
            case ComPort.FLOW_OUT_DSR:
                refuseFlowControl(value);
                return flowOut();
            case ComPort.FLOW_IN_XON_XOFF:
            case ComPort.FLOW_IN_HARDWARE:
            case ComPort.FLOW_IN_DTR:
                refuseFlowControl(value);
                return flowIn();
            default:
                for (ControlLine line : lines) {
                    if (line.isAbout(value)) return line.answer(value);
                }
                return -1;
        }
    }

    private interface Level {
        void set(boolean on) throws SerialPortException;
    }

    /**
     * DTR, RTS or the break: the SET-CONTROL values that ask for it, set it on and set it off,
     * and its level as this server last set it (a port cannot be asked for DTR and RTS).
     */
    private final class ControlLine {
        private final String name;
        private final int current;
        private final int on;
        private final int off;
        private final Level level;
        private boolean high;

        ControlLine(String name, int current, int on, int off, Level level, boolean high) {
            this.name = name;
            this.current = current;
            this.on = on;
            this.off = off;
            this.level = level;
            this.high = high;
        }

        boolean isAbout(int value) {
            return value == current || value == on || value == off;
        }

        /** Sets it unless value only asks; returns the value for the level it has now. */
        int answer(int value) throws SerialPortException {
            final boolean wanted = value == on;
            if (value != current
                    && attempt(name + (wanted ? " on" : " off"), () -> level.set(wanted))) {
                high = wanted;
                held.dtr = dtr.high;
                held.rts = rts.high;
            }
            return high ? on : off;
        }
    }

    private void refuseFlowControl(int value) {
        log.detail(client + ": refused flow control " + value + " (SET-CONTROL): the library only "
                + "leaves it as the system has it, set before serving");
    }

    /** XON/XOFF as the port reports it; hardware flow control is not among what it reports. */
    private int flowOut() throws SerialPortException {
        return port.settings().handshake().contains(Handshake.XON_XOFF_OUTPUT)
                ? ComPort.FLOW_OUT_XON_XOFF : ComPort.FLOW_OUT_NONE;
    }

    private int flowIn() throws SerialPortException {
        return port.settings().handshake().contains(Handshake.XON_XOFF_INPUT)
                ? ComPort.FLOW_IN_XON_XOFF : ComPort.FLOW_IN_NONE;
    }

    private void purge(int value) throws SerialPortException {
        final boolean received = (value & ComPort.PURGE_RECEIVED) != 0;
        final boolean toSend = (value & ComPort.PURGE_TO_SEND) != 0;
        if (received && toSend) {
            port.purge(Purge.INPUT, Purge.OUTPUT);
        } else if (received) {
            port.purge(Purge.INPUT);
        } else if (toSend) {
            port.purge(Purge.OUTPUT);
        }
        log.detail(client + ": purged" + (received ? " what the port received" : "")
                + (received && toSend ? " and" : "") + (toSend ? " what it had to send" : ""));
    }

    /**
     * The settings with other data bits. A client asks for the data bits before the stop bits,
     * so longer stop bits than one follow the data bits as a UART makes them with a single bit
     * (1.5 with 5 data bits, 2 with more) rather than refuse the way from 8N2 to 5N1.5 and back;
     * the stop size asked next then sets them.
     */
    private static LineSettings withDataBits(LineSettings settings, int dataBits) {
        final LineSettings changed = settings.withStopBits(StopBits.ONE).withDataBits(dataBits);
        if (settings.stopBits() == StopBits.ONE) return changed;
        return changed.withStopBits(dataBits == LineSettings.MIN_DATA_BITS
                ? StopBits.ONE_POINT_FIVE : StopBits.TWO);
    }

    /** Configures the port with the settings changed; a refusal leaves them as they were. */
    private void change(String what, UnaryOperator<LineSettings> change)
            throws SerialPortException {
        attempt(what, () -> port.configure(change.apply(port.settings())));
    }

    private interface Change {
        void run() throws SerialPortException;
    }

    /** Makes a change; false, and told, when the port or the settings refuse it. */
    private boolean attempt(String what, Change change) throws SerialPortException {
        try {
            change.run();
            log.detail(client + ": set " + what);
            return true;
        } catch (IllegalArgumentException e) {
            log.detail(client + ": refused " + what + ": " + e.getMessage());
            return false;
        } catch (SerialPortException e) {
            if (!isRefusal(e)) throw e;
            log.detail(client + ": refused " + what + ": " + e.getMessage());
            return false;
        }
    }

    private static boolean isRefusal(SerialPortException e) {
        return e.kind() == SerialPortException.Kind.INVALID_SETTING
                || e.kind() == SerialPortException.Kind.NOT_SUPPORTED;
    }
}
