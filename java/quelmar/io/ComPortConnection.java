package quelmar.io;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InterruptedIOException;
import java.io.OutputStream;
import java.net.ConnectException;
import java.net.InetSocketAddress;
import java.net.NoRouteToHostException;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.net.UnknownHostException;
import java.security.GeneralSecurityException;
import java.util.ArrayDeque;
import javax.net.ssl.SSLException;
import javax.net.ssl.SSLParameters;
import javax.net.ssl.SSLSocket;
import quelmar.io.SerialPortException.Kind;
import quelmar.io.rfc2217.ComPort;
import quelmar.io.rfc2217.Telnet;
import quelmar.io.rfc2217.TcpKeepalive;
import quelmar.io.rfc2217.TelnetInput;
import quelmar.io.rfc2217.TelnetOptions;

/**
 * A Telnet connection to a port server with the COM port option on. Two daemon threads own the
 * socket: one reads, decodes and files what arrives (data, replies, notifications), one sends
 * the queued requests and data. Callers only ever wait on this object's monitor, each wait with
 * its own bound, so that a server that stops answering cannot hold a caller longer than it asked
 * for; a connection that drops fails every wait at once.
 */
final class ComPortConnection implements TelnetInput.Listener {
    static final int CONNECT_MILLIS = 10000;
    static final int NEGOTIATION_MILLIS = 5000;
    static final int REPLY_MILLIS = 5000;
    /**
     * How long after the open the modem lines wait for the server's first report of them, which
     * a server sends when asked for the notifications; one that reports only changes leaves them
     * unknown, and they are read as all off once this has passed.
     */
    static final int FIRST_MODEM_STATE_MILLIS = 2000;
    /**
     * TCP keepalive: after this many seconds without traffic the kernel probes the server every
     * second, and gives the connection up after that many unanswered probes. So a cut link ends
     * an idle connection as DEVICE_GONE within about LOST_MILLIS, where TCP alone would wait two
     * hours; with bytes still unacknowledged it is TCP's retransmissions that give up, after
     * minutes. Only the kernel can tell a cut link from a server that takes nothing for a while.
     */
    private static final int KEEPALIVE_IDLE_SECONDS = 5;
    private static final int KEEPALIVE_PROBES = 5;
    static final int LOST_MILLIS = (KEEPALIVE_IDLE_SECONDS + KEEPALIVE_PROBES) * 1000;
    /**
     * With bytes unacknowledged TCP retransmits them, backing off, for many minutes. Where the
     * kernel shows its count of retransmissions in a row (Linux), the connection is lost after
     * this many: 31 retransmission timeouts, about 6 s on a LAN and 10 s over 100 ms round
     * trips. A server that takes nothing (a zero window) is probed instead, at intervals that
     * grow while it answers; this many probes in a row unanswered lose the connection too, as
     * keepalive's do.
     */
    static final int LOST_RETRANSMISSIONS = 5;
    /** How often the receiving thread looks up from a silent connection. */
    private static final int LISTEN_MILLIS = 1000;
    private static final int RECEIVE_CAPACITY = 256 * 1024;
    private static final int SEND_CAPACITY = 64 * 1024;
    private static final int CHUNK = 8192;
    private static final int MAX_WORDS = 80;
    private static final int COMMANDS = ComPort.PURGE_DATA + 1;
    /** Replies are counted by command, and those to SET-CONTROL by what they are about. */
    private static final int SLOTS = COMMANDS + ComPort.CONTROL_SUBJECTS;
    /** The value of an optional request that the server left unanswered. */
    static final int UNKNOWN = -1;

    private final String name;
    /** The TCP connection, and what runs over it: itself, or TLS. */
    private final Socket tcp;
    private final Socket socket;
    private final InputStream in;
    private final OutputStream out;
    private final TelnetInput input = new TelnetInput(this);
    private final TelnetOptions options = new TelnetOptions();

    // Shared with the two threads; guarded by this object.
    private final ByteRing received = new ByteRing(RECEIVE_CAPACITY);
    private long receivedCount;
    private long takenCount;
    /** Where in the received bytes the server reported a line error, and which; -1 if none. */
    private long lineErrorAt = -1;
    private int lineError;
    private final ByteRing toSend = new ByteRing(SEND_CAPACITY);
    private final ArrayDeque<byte[]> frames = new ArrayDeque<byte[]>();
    private boolean sending;
    /** The writes to the socket done, for the kernel's table: nothing new, nothing to look up. */
    private long writes;
    /**
     * When the sending last moved on: bytes taken to send, bytes to send after none, or the
     * server's suspending the flow.
     */
    private long movedAt;
    private boolean suspended;
    private final int[] replyCount = new int[SLOTS];
    private final int[] replyValue = new int[SLOTS];
    /** The optional requests this server leaves unanswered, by slot: not waited for again. */
    private final boolean[] unanswered = new boolean[SLOTS];
    private int modemState;
    /** Whether the server has reported the modem lines yet, and until when they are waited for. */
    private boolean modemStateKnown;
    private final long modemStateDeadline = deadline(FIRST_MODEM_STATE_MILLIS);
    private SerialPortException failure;
    private String failureDetail;

    /** One request waits for its reply at a time, so that a reply is known by its command. */
    private final Object requests = new Object();

    private ComPortConnection(String name, Socket tcp, Socket socket) throws IOException {
        this.name = name;
        this.tcp = tcp;
        this.socket = socket;
        this.in = socket.getInputStream();
        this.out = socket.getOutputStream();
    }

    /**
     * Connects, negotiates the Telnet options, and asks for the line and modem notifications;
     * each step within its bound.
     */
    static ComPortConnection open(String name, NetworkPortAddress address)
            throws SerialPortException {
        final Socket plain = new Socket();
        final String where = address.host + ":" + address.port;
        boolean opened = false;
        try {
            plain.setTcpNoDelay(true);
            TcpKeepalive.set(plain, KEEPALIVE_IDLE_SECONDS, KEEPALIVE_PROBES);
            plain.connect(new InetSocketAddress(address.host, address.port), CONNECT_MILLIS);
            final ComPortConnection connection =
                    new ComPortConnection(name, plain, address.tls ? secure(plain, address) : plain);
            connection.start(address.tls);
            opened = true;
            return connection;
        } catch (SerialPortException e) {
            throw e;
        } catch (UnknownHostException e) {
            throw failed(name, Kind.NO_SUCH_PORT, "unknown host " + address.host, e);
        } catch (ConnectException | NoRouteToHostException e) {
            throw failed(name, Kind.NO_SUCH_PORT, "nothing accepts connections at " + where
                    + " (" + e.getMessage() + ")", e);
        } catch (SocketTimeoutException e) {
            throw failed(name, Kind.TIMED_OUT, "no answer from " + where + ": "
                    + e.getMessage(), e);
        } catch (ServerTrust.UnreadableTrustFile e) {
            throw failed(name, Kind.FAILED, e.getMessage(), e);
        } catch (SSLException | GeneralSecurityException e) {
            throw failed(name, Kind.FAILED, "TLS: the server at " + where
                    + " could not be verified (" + e.getMessage() + ")", e);
        } catch (IOException e) {
            throw failed(name, Kind.FAILED, where + ": " + e, e);
        } finally {
            // Once open, the connection owns the socket; else nothing may keep it open.
            if (!opened) closeQuietly(plain);
        }
    }

    /** TLS over the connected socket, the server's certificate and its name verified. */
    private static Socket secure(Socket plain, NetworkPortAddress address)
            throws IOException, GeneralSecurityException, ServerTrust.UnreadableTrustFile {
        final SSLSocket tls = (SSLSocket) ServerTrust.socketFactory(address.trust)
                .createSocket(plain, address.host, address.port, true);
        final SSLParameters parameters = tls.getSSLParameters();
        parameters.setEndpointIdentificationAlgorithm("HTTPS");
        tls.setSSLParameters(parameters);
        tls.setSoTimeout(NEGOTIATION_MILLIS);
        try {
            tls.startHandshake();
        } catch (SocketTimeoutException e) {
            throw new SocketTimeoutException("no TLS handshake within " + NEGOTIATION_MILLIS
                    + " ms");
        }
        tls.setSoTimeout(0);
        return tls;
    }

    /** Starts the threads and the option; over plain TCP, a hang-up may mean a TLS server. */
    private void start(boolean tls) throws SerialPortException {
        final Thread reader = new Thread(new Runnable() {
            @Override
            public void run() {
                receive();
            }
        }, "serovix " + name + " receiver");
        final Thread writer = new Thread(new Runnable() {
            @Override
            public void run() {
                send();
            }
        }, "serovix " + name + " sender");
        reader.setDaemon(true);
        writer.setDaemon(true);
        synchronized (this) {
            frames.add(options.start());
        }
        reader.start();
        writer.start();
        try {
            awaitNegotiation();
            // A round trip proves the option works: ser2net, for one, takes the options and
            // then hangs up with a line of text when its port is in use.
            request(ComPort.setBaudRate(ComPort.CURRENT));
            // Not every server acknowledges these (ser2net answers with the current state), so
            // nothing waits for an answer.
            tell(ComPort.request(ComPort.SET_LINESTATE_MASK, ComPort.LINE_ERRORS));
            tell(ComPort.request(ComPort.SET_MODEMSTATE_MASK, ComPort.MODEM_LINES_AND_CHANGES));
        } catch (SerialPortException e) {
            close();
            if (e.kind() != Kind.DEVICE_GONE) throw e;
            throw failed(name, Kind.PORT_BUSY, "the server hung up at once" + serverWords()
                    + "; the port may be in use" + (tls ? ""
                    : ", or the server may want TLS (" + NetworkPortAddress.TLS + "://)"), e);
        }
    }

    /** What the server said as text before it hung up, for the message. */
    private synchronized String serverWords() {
        final byte[] text = new byte[Math.min(received.size(), MAX_WORDS)];
        received.take(text, 0, text.length);
        final StringBuilder words = new StringBuilder();
        for (byte b : text) {
            if (b == '\r' || b == '\n') break;
            if (b >= ' ' && b < 0x7F) words.append((char) b);
        }
        return words.length() == 0 ? "" : ": \"" + words + "\"";
    }

    private synchronized void awaitNegotiation() throws SerialPortException {
        final long deadline = deadline(NEGOTIATION_MILLIS);
        while (options.outcome() == TelnetOptions.Outcome.PENDING) {
            checkFailure();
            if (passed(deadline)) {
                throw failed(name, Kind.TIMED_OUT,
                        "the server did not negotiate the COM port option within "
                        + NEGOTIATION_MILLIS + " ms; is it an RFC 2217 server?", null);
            }
            awaitUntil(deadline);
        }
        if (options.outcome() == TelnetOptions.Outcome.REFUSED) {
            throw failed(name, Kind.NOT_SUPPORTED,
                    "the server refused " + (options.refused() == null ? "binary mode"
                    : "Telnet " + options.refused()) + "; it serves no RFC 2217 port", null);
        }
    }

    // ---- what callers use ----

    /** Up to length received bytes; waits at most waitMillis for the first. */
    synchronized int read(byte[] buffer, int offset, int length, int waitMillis)
            throws SerialPortException {
        final long deadline = deadline(waitMillis);
        while (received.size() == 0 && takenCount != lineErrorAt) {
            checkFailure();
            if (passed(deadline)) return 0;
            awaitUntil(deadline);
        }
        if (takenCount == lineErrorAt) {
            final int error = lineError;
            lineErrorAt = -1;
            throw failed(name, Kind.FAILED, ComPort.describeLineError(error), null);
        }
        int most = length;
        if (lineErrorAt >= 0) most = (int) Math.min(most, lineErrorAt - takenCount);
        final int n = received.take(buffer, offset, most);
        takenCount += n;
        notifyAll();
        return n;
    }

    synchronized int available() throws SerialPortException {
        checkFailure();
        return received.size();
    }

    /** Queues what fits within waitMillis; returns how many bytes it took. */
    synchronized int write(byte[] data, int offset, int length, int waitMillis)
            throws SerialPortException {
        final long deadline = deadline(waitMillis);
        while (toSend.room() == 0) {
            checkFailure();
            if (passed(deadline)) return 0;
            awaitUntil(deadline);
        }
        checkFailure();
        if (toSend.size() == 0) movedAt = System.nanoTime();
        final int n = toSend.put(data, offset, length);
        notifyAll();
        return n;
    }

    /**
     * Waits at most waitMillis until TCP has taken every byte written; true once it has. Fails
     * when the server has kept the flow suspended for a reply's bound with bytes still to send.
     * A server that takes the bytes slowly, or none for a while, is waited for as long as the
     * connection lives, as a local port's drain waits for its flow control: TCP shows it only
     * when the server's buffers, which may hold many seconds of a slow device's bytes, make room.
     */
    synchronized boolean drain(int waitMillis) throws SerialPortException {
        final long deadline = deadline(waitMillis);
        while (toSend.size() > 0 || sending) {
            checkFailure();
            final long stall = movedAt + REPLY_MILLIS * 1000000L;
            if (suspended && passed(stall)) {
                throw failed(name, Kind.TIMED_OUT, "the server suspended the flow, and took none"
                        + " of the bytes written for " + REPLY_MILLIS + " ms", null);
            }
            if (passed(deadline)) return false;
            awaitUntil(suspended && stall - deadline < 0 ? stall : deadline);
        }
        checkFailure();
        return true;
    }

    /** Sends a request that needs no answer. */
    synchronized void tell(byte[] payload) throws SerialPortException {
        checkFailure();
        frames.add(Telnet.subnegotiation(Telnet.COM_PORT_OPTION, payload));
        notifyAll();
    }

    /** Sends a request and returns the value of the server's reply to it. */
    int request(byte[] payload) throws SerialPortException {
        return exchange(0, payload)[0];
    }

    /**
     * Sends the requests at once and returns the values of the server's replies, in order. The
     * first {@code optional} of them may go unanswered, as RFC 2217 allows: a server answers in
     * order, so one still unanswered when the last has its reply gets none, and is
     * {@link #UNKNOWN} then and afterwards. The last is not optional; no two are about the same.
     */
    int[] exchange(int optional, byte[]... payloads) throws SerialPortException {
        final int[] slots = new int[payloads.length];
        final int[] before = new int[payloads.length];
        synchronized (requests) {
            synchronized (this) {
                checkFailure();
                for (int i = 0; i < payloads.length; i++) {
                    slots[i] = slot(payloads[i][0], payloads[i].length > 1 ? payloads[i][1] : 0);
                    before[i] = replyCount[slots[i]];
                    frames.add(Telnet.subnegotiation(Telnet.COM_PORT_OPTION, payloads[i]));
                }
                notifyAll();
                final long deadline = deadline(REPLY_MILLIS);
                for (int i = optional; i < payloads.length; i++) {
                    while (replyCount[slots[i]] == before[i]) {
                        checkFailure();
                        if (passed(deadline)) {
                            throw failed(name, Kind.TIMED_OUT, "the server did not answer "
                                    + ComPort.describe(payloads[i]) + " within " + REPLY_MILLIS
                                    + " ms", null);
                        }
                        awaitUntil(deadline);
                    }
                }
                final int[] values = new int[payloads.length];
                for (int i = 0; i < payloads.length; i++) {
                    if (replyCount[slots[i]] == before[i]) unanswered[slots[i]] = true;
                    values[i] = i < optional && unanswered[slots[i]] ? UNKNOWN
                            : replyValue[slots[i]];
                }
                return values;
            }
        }
    }

    private static int slot(int command, int value) {
        return command == ComPort.SET_CONTROL
                ? COMMANDS + ComPort.controlSubject(value & 0xFF) : command;
    }

    /** Drops what has been received and not read yet, here and at the server. */
    void purgeReceived() throws SerialPortException {
        // Dropped here first, so that a full buffer lets the reply through; what arrives before
        // the reply was received before the purge too, and the reader drops it at the reply.
        synchronized (this) {
            dropReceived();
        }
        request(ComPort.request(ComPort.PURGE_DATA, ComPort.PURGE_RECEIVED));
    }

    /** Drops what has been written and not sent yet, here and at the server. */
    void purgeToSend() throws SerialPortException {
        synchronized (this) {
            toSend.clear();
        }
        request(ComPort.request(ComPort.PURGE_DATA, ComPort.PURGE_TO_SEND));
    }

    /**
     * The modem lines the server last reported, as NOTIFY-MODEMSTATE bits; soon after the open,
     * once it has reported them (within FIRST_MODEM_STATE_MILLIS of the open), so that lines
     * that are on are not read as off before the first report has arrived.
     */
    synchronized int modemState() throws SerialPortException {
        checkFailure();
        while (!modemStateKnown && !passed(modemStateDeadline)) {
            awaitUntil(modemStateDeadline);
            checkFailure();
        }
        return modemState;
    }

    /** Ends the connection; waits of other threads end with PORT_CLOSED. */
    void close() {
        synchronized (this) {
            if (failure == null || failure.kind() != Kind.PORT_CLOSED) {
                failureDetail = null;
                failure = failed(name, Kind.PORT_CLOSED, failureDetail, null);
            }
            notifyAll();
        }
        hangUp();
    }

    /**
     * Closes the TCP connection under TLS first: closing TLS alone would first send its goodbye,
     * and wait for the sending thread when a server that reads nothing holds that up.
     */
    private void hangUp() {
        closeQuietly(tcp);
        closeQuietly(socket);
    }

    // ---- the receiving thread ----

    private void receive() {
        final byte[] wire = new byte[CHUNK];
        final TcpRetransmissions kernel = TcpRetransmissions.of(tcp);
        try {
            socket.setSoTimeout(LISTEN_MILLIS);
            while (true) {
                final int n;
                try {
                    n = in.read(wire);
                } catch (SocketTimeoutException silent) {
                    if (kernel.unanswered(writesDone()) >= LOST_RETRANSMISSIONS) {
                        fail("the server acknowledged nothing through " + LOST_RETRANSMISSIONS
                                + " retransmissions or probes: the connection is lost", null);
                        return;
                    }
                    continue;
                }
                if (n < 0) {
                    fail("the server closed the connection", null);
                    return;
                }
                input.decode(wire, 0, n);
            }
        } catch (InterruptedIOException e) {
            fail("the connection was interrupted", e);
        } catch (IOException e) {
            fail("the connection broke (" + e.getMessage() + ")", e);
        } catch (Stopped stopped) {
            // closed or failed while waiting for room: nothing more to file
        }
    }

    /** The writes done, or -1 while one is under way. */
    private synchronized long writesDone() {
        return sending ? -1 : writes;
    }

    /** Thrown inside the receiving thread when the connection ends while it waits for room. */
    private static final class Stopped extends RuntimeException {
        private static final long serialVersionUID = 1L;
    }

    @Override
    public synchronized void data(byte[] data, int offset, int length) {
        int done = 0;
        while (done < length) {
            if (failure != null) throw new Stopped();
            final int n = received.put(data, offset + done, length - done);
            if (n > 0) {
                done += n;
                receivedCount += n;
                notifyAll();
            } else {
                // Full: stop reading, so that TCP holds the server back.
                awaitQuietly();
            }
        }
    }

    @Override
    public synchronized void option(int verb, int option) {
        final byte[] answer = options.received(verb, option);
        if (answer.length > 0) frames.add(answer);
        notifyAll();
    }

    @Override
    public synchronized void subnegotiation(int option, byte[] payload) {
        if (option != Telnet.COM_PORT_OPTION) return;
        final ComPort.Reply reply = ComPort.Reply.parse(payload);
        if (reply == null) return;
        switch (reply.command) {
            case ComPort.NOTIFY_LINESTATE:
                if ((reply.value & ComPort.LINE_ERRORS) != 0 && lineErrorAt < 0) {
                    lineErrorAt = receivedCount;
                    lineError = reply.value & ComPort.LINE_ERRORS;
                }
                break;
            case ComPort.NOTIFY_MODEMSTATE:
                modemState = reply.value;
                modemStateKnown = true;
                break;
            case ComPort.FLOWCONTROL_SUSPEND:
                if (!suspended) movedAt = System.nanoTime();
                suspended = true;
                break;
            case ComPort.FLOWCONTROL_RESUME:
                suspended = false;
                break;
            case ComPort.PURGE_DATA:
                if ((reply.value & ComPort.PURGE_RECEIVED) != 0) dropReceived();
                break;
            default:
                break;
        }
        final int slot = slot(reply.command, reply.value);
        replyValue[slot] = reply.value;
        replyCount[slot]++;
        notifyAll();
    }

    /** Drops the received bytes not read yet, and a line error reported among them. */
    private void dropReceived() {
        takenCount += received.size();
        received.clear();
        lineErrorAt = -1;
        notifyAll();
    }

    // ---- the sending thread ----

    private void send() {
        final byte[] chunk = new byte[CHUNK];
        try {
            while (true) {
                final byte[] wire = nextToSend(chunk);
                if (wire == null) return;
                out.write(wire);
                out.flush();
                synchronized (this) {
                    sending = false;
                    writes++;
                    notifyAll();
                }
            }
        } catch (IOException e) {
            fail("the connection broke (" + e.getMessage() + ")", e);
        }
    }

    /** Requests first, so that they overtake data the server holds back; null once ended. */
    private synchronized byte[] nextToSend(byte[] chunk) {
        while (failure == null && frames.isEmpty() && (suspended || toSend.size() == 0)) {
            awaitQuietly();
        }
        if (failure != null) return null;
        sending = true;
        movedAt = System.nanoTime();
        if (!frames.isEmpty()) return allFrames();
        final int n = toSend.take(chunk, 0, chunk.length);
        notifyAll();
        return Telnet.escape(chunk, 0, n);
    }

    /**
     * The requests queued, in one write: a server that answers each in a segment of its own
     * holds the later ones back for an acknowledgement (Nagle) unless they came together.
     */
    private byte[] allFrames() {
        if (frames.size() == 1) return frames.poll();
        final ByteArrayOutputStream all = new ByteArrayOutputStream();
        for (byte[] frame; (frame = frames.poll()) != null; ) all.write(frame, 0, frame.length);
        return all.toByteArray();
    }

    // ---- shared ----

    private void fail(String why, Throwable cause) {
        synchronized (this) {
            if (failure == null) {
                failureDetail = why;
                failure = failed(name, Kind.DEVICE_GONE, why, cause);
            }
            notifyAll();
        }
        hangUp();
    }

    private void checkFailure() throws SerialPortException {
        if (failure != null) {
            // A fresh exception for each caller, so that its stack trace shows where it failed.
            throw failed(name, failure.kind(), failureDetail, failure);
        }
    }

    private void awaitQuietly() {
        try {
            wait();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            fail("the connection's thread was interrupted", e);
        }
    }

    private static long deadline(int millis) {
        return System.nanoTime() + millis * 1000000L;
    }

    private static boolean passed(long deadline) {
        return System.nanoTime() - deadline >= 0;
    }

    /** Waits on this object until notified or the deadline; the caller holds the monitor. */
    private void awaitUntil(long deadline) throws SerialPortException {
        final long millis = (deadline - System.nanoTime() + 999999) / 1000000;
        if (millis <= 0) return;
        try {
            wait(millis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw failed(name, Kind.FAILED, "interrupted while waiting", e);
        }
    }

    private static SerialPortException failed(String name, Kind kind, String detail,
            Throwable cause) {
        return new SerialPortException(name, kind, detail, cause);
    }

    private static void closeQuietly(Socket socket) {
        try {
            socket.close();
        } catch (IOException ignored) {
            // closing: nothing is left to tell
        }
    }
}
