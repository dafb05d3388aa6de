package quelmar.io;

import java.util.Set;
import quelmar.io.SerialPortException.Kind;
import quelmar.io.rfc2217.ComPort;
import quelmar.io.rfc2217.ComPortCodes;

/**
 * A port on another machine, reached over RFC 2217 (Telnet with the COM port option), as ser2net
 * and most device servers serve it: {@code rfc2217://host:port}, or {@code rfc2217s://host:port}
 * inside TLS. Settings go to the server and are read back from its replies; a reply that differs
 * from the request is a refusal. Timeouts are kept here, by the same rules as a local port's.
 *
 * <p>What it cannot know or do: {@link SerialPort#available()} counts only the bytes that have
 * arrived here; {@link SerialPort#drain()} waits until the server has taken the bytes, not until
 * its device has sent them; the modem lines are those the server last reported; and line errors
 * the server reports (overrun, parity, framing) end a read once, at the place in the data where
 * they came.
 */
final class NetworkSerialPort implements PortDevice {
    private final String name;
    private final ComPortConnection connection;

    private NetworkSerialPort(String name, ComPortConnection connection) {
        this.name = name;
        this.connection = connection;
    }

    /** True for the names this class opens: rfc2217:// and rfc2217s://. */
    static boolean isNetworkName(String name) {
        return NetworkPortAddress.isNetworkName(name);
    }

    static NetworkSerialPort openUrl(String name) throws SerialPortException {
        final NetworkPortAddress address;
        try {
            address = NetworkPortAddress.parse(name);
        } catch (IllegalArgumentException e) {
            throw new SerialPortException(name, Kind.NO_SUCH_PORT, e.getMessage(), e);
        }
        return new NetworkSerialPort(name, ComPortConnection.open(name, address));
    }

    @Override
    public int readSome(byte[] buffer, int offset, int length, int waitMillis)
            throws SerialPortException {
        return connection.read(buffer, offset, length, waitMillis);
    }

    @Override
    public int writeSome(byte[] data, int offset, int length, int waitMillis)
            throws SerialPortException {
        return connection.write(data, offset, length, waitMillis);
    }

    @Override
    public LineSettings readSettings() throws SerialPortException {
        // The flow control each way is optional to answer: unknown, it is the system's.
        final int[] answers = connection.exchange(2,
                ComPort.request(ComPort.SET_CONTROL, ComPort.FLOW_OUT_CURRENT),
                ComPort.request(ComPort.SET_CONTROL, ComPort.FLOW_IN_CURRENT),
                ComPort.setBaudRate(ComPort.CURRENT),
                ComPort.request(ComPort.SET_DATASIZE, ComPort.CURRENT),
                ComPort.request(ComPort.SET_PARITY, ComPort.CURRENT),
                ComPort.request(ComPort.SET_STOPSIZE, ComPort.CURRENT));
        final int out = answers[0];
        final int in = answers[1];
        final int baudRate = answers[2];
        final int dataBits = answers[3];
        final Parity parity = parityOf(answers[4]);
        final StopBits stopBits = stopBitsOf(answers[5]);
        final int[] readBack = new int[Serovix.SETTING_HANDSHAKE + 1];
        readBack[Serovix.SETTING_BAUD_RATE] = baudRate;
        readBack[Serovix.SETTING_DATA_BITS] = dataBits;
        readBack[Serovix.SETTING_PARITY] = parity.code;
        readBack[Serovix.SETTING_STOP_BITS] = stopBits.code;
        readBack[Serovix.SETTING_HANDSHAKE] =
                (out == ComPort.FLOW_OUT_XON_XOFF ? Serovix.HANDSHAKE_XON_XOFF_OUTPUT : 0)
                | (in == ComPort.FLOW_IN_XON_XOFF ? Serovix.HANDSHAKE_XON_XOFF_INPUT : 0);
        final boolean none = out == ComPort.FLOW_OUT_NONE && in == ComPort.FLOW_IN_NONE;
        try {
            return LineSettings.ofReadBack(readBack, none ? FlowControl.NONE : FlowControl.SYSTEM);
        } catch (IllegalArgumentException e) {
            throw new SerialPortException(name, Kind.FAILED,
                    "the server reports settings no line has: " + e.getMessage(), e);
        }
    }

    /**
     * Sends each setting and checks the server's answer; when it refuses one, the settings it
     * had before are sent back, so that the port is not left half changed. The option sets the
     * control lines apart from flow control, so no setting touches DTR or RTS.
     */
    @Override
    public boolean applySettings(LineSettings settings) throws SerialPortException {
        final LineSettings before = readSettings();
        try {
            send(settings);
        } catch (SerialPortException refused) {
            if (refused.kind() == Kind.INVALID_SETTING) {
                try {
                    send(before);
                } catch (SerialPortException e) {
                    refused.addSuppressed(e);
                }
            }
            throw refused;
        }
        return false;
    }

    /**
     * All in one round trip. A server may leave the flow control requests unanswered, as RFC 2217
     * lets it: the flow control then stays as the server has it.
     */
    private void send(LineSettings settings) throws SerialPortException {
        final int flows = settings.flowControl() == FlowControl.NONE ? 2 : 0;
        final byte[][] requests = new byte[flows + 4][];
        if (flows > 0) {
            requests[0] = ComPort.request(ComPort.SET_CONTROL, ComPort.FLOW_OUT_NONE);
            requests[1] = ComPort.request(ComPort.SET_CONTROL, ComPort.FLOW_IN_NONE);
        }
        requests[flows] = ComPort.setBaudRate(settings.baudRate());
        requests[flows + 1] = ComPort.request(ComPort.SET_DATASIZE, settings.dataBits());
        requests[flows + 2] =
                ComPort.request(ComPort.SET_PARITY, ComPortCodes.parityCode(settings.parity()));
        requests[flows + 3] =
                ComPort.request(ComPort.SET_STOPSIZE, ComPortCodes.stopBitsCode(settings.stopBits()));
        final int[] answers = connection.exchange(flows, requests);
        expect(answers[flows], settings.baudRate(), "baud rate " + settings.baudRate());
        expect(answers[flows + 1], settings.dataBits(), settings.dataBits() + " data bits");
        expect(answers[flows + 2], ComPortCodes.parityCode(settings.parity()),
                settings.parity() + " parity");
        expect(answers[flows + 3], ComPortCodes.stopBitsCode(settings.stopBits()),
                settings.stopBits() + " stop bits");
        for (int i = 0; i < flows; i++) {
            final int asked = requests[i][1];
            if (answers[i] != ComPortConnection.UNKNOWN) {
                expect(answers[i], asked, "no flow control of what "
                        + (asked == ComPort.FLOW_OUT_NONE ? "goes out" : "comes in"));
            }
        }
    }

    /** Only what has arrived here: the server's own buffer cannot be asked. */
    @Override
    public int bytesAvailable() throws SerialPortException {
        return connection.available();
    }

    @Override
    public boolean drainOutput(int waitMillis) throws SerialPortException {
        return connection.drain(waitMillis);
    }

    @Override
    public void discard(Set<Purge> what) throws SerialPortException {
        if (what.contains(Purge.OUTPUT)) connection.purgeToSend();
        if (what.contains(Purge.INPUT)) connection.purgeReceived();
    }

    @Override
    public void applyDtr(boolean on) throws SerialPortException {
        control(on ? ComPort.DTR_ON : ComPort.DTR_OFF, "DTR " + (on ? "on" : "off"));
    }

    @Override
    public void applyRts(boolean on) throws SerialPortException {
        control(on ? ComPort.RTS_ON : ComPort.RTS_OFF, "RTS " + (on ? "on" : "off"));
    }

    @Override
    public void applyBreak(boolean on) throws SerialPortException {
        control(on ? ComPort.BREAK_ON : ComPort.BREAK_OFF, "break " + (on ? "on" : "off"));
    }

    /** The lines as the server last reported them (it reports each change), once it first has. */
    @Override
    public ModemStatus readModemStatus() throws SerialPortException {
        final int lines = connection.modemState();
        return new ModemStatus((lines & ComPort.MODEM_CTS) != 0, (lines & ComPort.MODEM_DSR) != 0,
                (lines & ComPort.MODEM_RI) != 0, (lines & ComPort.MODEM_CD) != 0);
    }

    @Override
    public void release() {
        connection.close();
    }

    // ---- requests and their answers ----

    private int ask(int command, int value) throws SerialPortException {
        return connection.request(ComPort.request(command, value));
    }

    /** A device without the line answers a SET-CONTROL with something else. */
    private void control(int value, String what) throws SerialPortException {
        if (ask(ComPort.SET_CONTROL, value) != value) {
            throw new SerialPortException(name, Kind.NOT_SUPPORTED,
                    "the server did not set " + what, null);
        }
    }

    private void expect(int answer, int asked, String what) throws SerialPortException {
        if (answer != asked) {
            throw new SerialPortException(name, Kind.INVALID_SETTING,
                    "the server refused " + what + " (it answered " + answer + ")", null);
        }
    }

    // ---- the option's codes for the settings ----

    private Parity parityOf(int code) throws SerialPortException {
        final Parity parity = ComPortCodes.parityOf(code);
        if (parity != null) return parity;
        throw new SerialPortException(name, Kind.FAILED, "the server reports parity " + code
                + ", which no line has", null);
    }

    private StopBits stopBitsOf(int code) throws SerialPortException {
        final StopBits stopBits = ComPortCodes.stopBitsOf(code);
        if (stopBits != null) return stopBits;
        throw new SerialPortException(name, Kind.FAILED, "the server reports stop bits " + code
                + ", which no line has", null);
    }
}
