package quelmar.io;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.function.BiPredicate;
import quelmar.io.rfc2217.ComPort;
import quelmar.io.rfc2217.Telnet;
import quelmar.io.rfc2217.TelnetInput;

/**
 * A port server played by the test on a loopback socket, for what ser2net on a pseudo-terminal
 * cannot show: refusals, notifications, flow control, silence. It takes the options a client asks
 * for (or refuses one), keeps the line settings it is sent and answers each with the value it then
 * has; a refused line setting is answered with the old value, any other refused request with
 * silence.
 */
final class FakeComPortServer implements AutoCloseable {
    private static final int COM_PORT = 44;

    private final ServerSocket listening;
    private final Thread thread;
    private final boolean answers;
    private final int refusedOption;
    private final BiPredicate<Integer, Integer> refuses;
    private final Map<Integer, Integer> settings = new HashMap<>();
    private final ByteArrayOutputStream received = new ByteArrayOutputStream();
    private final List<String> requests = new CopyOnWriteArrayList<>();
    private volatile OutputStream toClient;

    private FakeComPortServer(boolean answers, int refusedOption,
            BiPredicate<Integer, Integer> refuses) throws IOException {
        this.answers = answers;
        this.refusedOption = refusedOption;
        this.refuses = refuses;
        settings.put(ComPort.SET_BAUDRATE, 9600);
        settings.put(ComPort.SET_DATASIZE, 8);
        settings.put(ComPort.SET_PARITY, ComPort.PARITY_NONE);
        settings.put(ComPort.SET_STOPSIZE, ComPort.STOP_ONE);
        settings.put(ComPort.FLOW_OUT_CURRENT, ComPort.FLOW_OUT_NONE);
        settings.put(ComPort.FLOW_IN_CURRENT, ComPort.FLOW_IN_NONE);
        listening = new ServerSocket(0, 1, InetAddress.getLoopbackAddress());
        thread = new Thread(this::serve, "fake port server");
        thread.setDaemon(true);
        thread.start();
    }

    /** Accepts a connection and never says a word. */
    static FakeComPortServer silent() throws IOException {
        return new FakeComPortServer(false, -1, (command, value) -> false);
    }

    /** Takes every option and setting. */
    static FakeComPortServer agreeable() throws IOException {
        return new FakeComPortServer(true, -1, (command, value) -> false);
    }

    /** Refuses the settings the predicate picks (request code, value), answering the old value. */
    static FakeComPortServer refusing(BiPredicate<Integer, Integer> refuses) throws IOException {
        return new FakeComPortServer(true, -1, refuses);
    }

    /** Turns down one option the client asks it to take. */
    static FakeComPortServer refusingOption(int option) throws IOException {
        return new FakeComPortServer(true, option, (command, value) -> false);
    }

    String url() {
        return "rfc2217://127.0.0.1:" + listening.getLocalPort();
    }

    /** Sends a COM port option message (its code with the 100 already added). */
    void notify(int... payload) throws IOException {
        final byte[] bytes = new byte[payload.length];
        for (int i = 0; i < payload.length; i++) bytes[i] = (byte) payload[i];
        send(Telnet.subnegotiation(COM_PORT, bytes));
    }

    /** Sends data, its 255s doubled. */
    void sendData(byte... data) throws IOException {
        send(Telnet.escape(data, 0, data.length));
    }

    /** The data the client sent so far. */
    byte[] received() {
        synchronized (received) {
            return received.toByteArray();
        }
    }

    /** The COM port option requests the client sent so far, each as "[code, value...]". */
    List<String> requests() {
        return requests;
    }

    @Override
    public void close() throws IOException {
        listening.close();
        final OutputStream out = toClient;
        if (out != null) out.close();
    }

    private synchronized void send(byte[] bytes) throws IOException {
        toClient.write(bytes);
        toClient.flush();
    }

    private void serve() {
        try (Socket client = listening.accept()) {
            toClient = client.getOutputStream();
            final InputStream in = client.getInputStream();
            final TelnetInput input = new TelnetInput(new TelnetInput.Listener() {
                @Override
                public void data(byte[] data, int offset, int length) {
                    synchronized (received) {
                        received.write(data, offset, length);
                    }
                }

                @Override
                public void option(int verb, int option) {
                    if (answers) answer(verb, option);
                }

                @Override
                public void subnegotiation(int option, byte[] payload) {
                    if (answers && option == COM_PORT) answer(payload);
                }
            });
            final byte[] buffer = new byte[4096];
            for (int n; (n = in.read(buffer)) > 0; ) input.decode(buffer, 0, n);
        } catch (IOException closed) {
            // the test is over
        }
    }

    private void answer(int verb, int option) {
        final boolean refused = option == refusedOption;
        final int reply = verb == Telnet.WILL ? (refused ? Telnet.DONT : Telnet.DO)
                : verb == Telnet.DO ? (refused ? Telnet.WONT : Telnet.WILL) : -1;
        if (reply >= 0) sendQuietly(Telnet.command(reply, option));
    }

    private void answer(byte[] request) {
        requests.add(Arrays.toString(TelnetInputTest.unsigned(request)));
        final int command = request[0] & 0xFF;
        int value = command == ComPort.SET_BAUDRATE
                ? ComPort.Reply.parse(reply(request)).value : request.length > 1 ? request[1] & 0xFF : 0;
        if (command == ComPort.SET_BAUDRATE || command == ComPort.SET_DATASIZE
                || command == ComPort.SET_PARITY || command == ComPort.SET_STOPSIZE) {
            if (value != ComPort.CURRENT && !refuses.test(command, value)) {
                settings.put(command, value);
            }
            value = settings.get(command);
        } else if (refuses.test(command, value)) {
            return;
        } else if (command == ComPort.SET_CONTROL) {
            value = flowControl(value);
        }
        final byte[] payload = command == ComPort.SET_BAUDRATE ? ComPort.setBaudRate(value)
                : ComPort.request(command, value);
        payload[0] = (byte) (command + ComPort.SERVER);
        sendQuietly(Telnet.subnegotiation(COM_PORT, payload));
    }

    /** SET-CONTROL: the flow control each way is kept (under its query's value); the rest echoed. */
    private int flowControl(int value) {
        final int way = value == ComPort.FLOW_OUT_CURRENT
                || (value >= ComPort.FLOW_OUT_NONE && value <= ComPort.FLOW_OUT_HARDWARE)
                ? ComPort.FLOW_OUT_CURRENT
                : value >= ComPort.FLOW_IN_CURRENT && value <= ComPort.FLOW_IN_HARDWARE
                ? ComPort.FLOW_IN_CURRENT : -1;
        if (way < 0) return value;
        if (value != way) settings.put(way, value);
        return settings.get(way);
    }

    private static byte[] reply(byte[] request) {
        final byte[] reply = request.clone();
        reply[0] = (byte) (request[0] + ComPort.SERVER);
        return reply;
    }

    private void sendQuietly(byte[] bytes) {
        try {
            send(bytes);
        } catch (IOException gone) {
            // the client went away: nothing to answer
        }
    }
}
