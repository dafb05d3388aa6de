package quelmar.serovix.tool;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.net.Socket;
import java.net.SocketTimeoutException;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
import quelmar.io.rfc2217.ComPort;
import quelmar.io.rfc2217.ComPortCodes;
import quelmar.io.rfc2217.Telnet;
import quelmar.io.rfc2217.TelnetInput;
import quelmar.io.rfc2217.TelnetOptions;

/**
 * One client of the port server, from its connection to its end. The thread that runs it reads
 * the client: data goes to the port, options are negotiated, COM port requests are carried out.
 * A second thread sends the client what the port receives, and the changes of the modem lines
 * that a third finds polling them; the third also drops a client that has taken nothing for a
 * while (by default {@link #STALL_MILLIS}) while something waited to go to it: one that never
 * reads would else hold the port forever. A client that says nothing for as long after it
 * connected is dropped too. Bytes read from the port while the client has the
 * flow suspended wait for it to resume.
 */
final class ComPortSession implements TelnetInput.Listener {
    /**
     * How long a client may take none of what is sent to it, or say nothing once connected,
     * before it is dropped.
     */
    static final int STALL_MILLIS = 15000;
    private final int stallMillis;
    /** How often the modem lines are looked at while a client is connected. */
    static final int MODEM_POLL_MILLIS = 100;
    /** The bound of a read or write of the port, so that an ended session is noticed. */
    static final int PORT_SLICE_MILLIS = 200;
    private static final int CHUNK = 16 * 1024;
    private static final long THREAD_END_MILLIS = 5000;

    private final SerialPort port;
    /** The TCP connection, and what runs over it: itself, or TLS. */
    private final Socket tcp;
    private final Socket socket;
    private final String client;
    private final ServeLog log;
    private final ComPortRequests requests;
    private final TelnetInput input = new TelnetInput(this);
    private final TelnetOptions options = TelnetOptions.server();
    private final Object sending = new Object();
    private OutputStream out;
    /** When the write to the client now under way began; 0 when none is. */
    private volatile long writingSince;
    private volatile boolean ended;
    private volatile String endedWhy;
    /** The client asked to be sent nothing for now (FLOWCONTROL-SUSPEND); guarded by this. */
    private boolean suspended;
    /** The port failed otherwise than by refusing: the server cannot go on serving it. */
    private volatile SerialPortException portFailure;

    ComPortSession(SerialPort port, Socket tcp, Socket socket, String client, ServeLog log,
            int stallMillis, ComPortRequests.HeldLines held) {
        this.port = port;
        this.stallMillis = stallMillis;
        this.tcp = tcp;
        this.socket = socket;
        this.client = client;
        this.log = log;
        this.requests = new ComPortRequests(port, log, client, held);
    }

    /** Whether it is ending or has ended. */
    boolean ending() {
        return ended;
    }

    /** The port's failure that ended the session, or null if it did not fail. */
    SerialPortException portFailure() {
        return portFailure;
    }

    /** Serves the client until it leaves, is dropped, or the port fails. */
    void run() {
        final Thread toClient =
                new Thread(this::sendReceived, "serovix serve " + client + " port");
        final Thread watch = new Thread(this::watch, "serovix serve " + client + " watch");
        toClient.setDaemon(true);
        watch.setDaemon(true);
        try {
            final InputStream in = socket.getInputStream();
            out = socket.getOutputStream();
            send(options.start());
            toClient.start();
            watch.start();
            final byte[] wire = new byte[CHUNK];
            for (int n = firstRead(in, wire); !ended && n >= 0; n = in.read(wire)) {
                input.decode(wire, 0, n);
            }
            end("the client hung up");
        } catch (PortFailed e) {
            failPort(e.getCause());
        } catch (IOException | UncheckedIOException e) {
            end("the connection broke (" + e.getMessage() + ")");
        } finally {
            end("ended");
            join(toClient);
            join(watch);
            try {
                requests.release();
            } catch (SerialPortException e) {
                failPort(e);
            }
            log.say(client + ": disconnected: " + endedWhy);
        }
    }

    /**
     * The client's first bytes, -1 when it hung up or said nothing for stallMillis after the
     * negotiation was offered: one that only connects would else hold the port for good.
     */
    private int firstRead(InputStream in, byte[] wire) throws IOException {
        socket.setSoTimeout(stallMillis);
        final int n;
        try {
            n = in.read(wire);
        } catch (SocketTimeoutException e) {
            end("it said nothing for " + stallMillis + " ms after connecting");
            return -1;
        }
        socket.setSoTimeout(0);
        return n;
    }

    /** Ends the session from any thread: the client is hung up on. */
    void end(String why) {
        synchronized (this) {
            if (!ended) endedWhy = why;
            ended = true;
            notifyAll();
        }
        // TCP first: closing TLS alone would send its goodbye and wait on a client that reads
        // nothing.
        closeQuietly(tcp);
        closeQuietly(socket);
    }

    private void failPort(SerialPortException e) {
        if (portFailure == null) portFailure = e;
        end("the port failed: " + e.getMessage());
    }

    // ---- from the client ----

    @Override
    public void data(byte[] data, int offset, int length) {
        try {
            for (int done = 0; done < length && !ended; ) {
                done += port.write(data, offset + done, length - done);
            }
        } catch (SerialPortException e) {
            throw new PortFailed(e);
        }
    }

    @Override
    public void option(int verb, int option) {
        sendOrEnd(options.received(verb, option));
    }

    @Override
    public void subnegotiation(int option, byte[] payload) {
        if (option != Telnet.COM_PORT_OPTION) return;
        final ComPort.Reply request = ComPort.Reply.parseRequest(payload);
        if (request == null) return;
        log.detail(client + ": asked " + ComPort.describe(payload));
        if (request.command == ComPort.FLOWCONTROL_SUSPEND
                || request.command == ComPort.FLOWCONTROL_RESUME) {
            synchronized (this) {
                suspended = request.command == ComPort.FLOWCONTROL_SUSPEND;
                notifyAll();
            }
            return;
        }
        final byte[] answer;
        try {
            answer = requests.answer(request);
        } catch (SerialPortException e) {
            throw new PortFailed(e);
        }
        if (answer != null) sendOrEnd(Telnet.subnegotiation(Telnet.COM_PORT_OPTION, answer));
        // A new mask is answered with the lines as they are now, changed or not.
        if (request.command == ComPort.SET_MODEMSTATE_MASK) notifyModemLines(true);
    }

    /** A failure of the port inside the decoder's calls, carried out of it. */
    private static final class PortFailed extends RuntimeException {
        private static final long serialVersionUID = 1L;

        PortFailed(SerialPortException cause) {
            super(cause);
        }

        @Override
        public synchronized SerialPortException getCause() {
            return (SerialPortException) super.getCause();
        }
    }

    // ---- to the client ----

    /** What the port receives, escaped, until the session ends. */
    private void sendReceived() {
        final byte[] chunk = new byte[CHUNK];
        try {
            while (!ended) {
                final int n = port.read(chunk);
                // Held once read, too: the suspension may have come during the read.
                if (n > 0 && awaitResumed()) send(Telnet.escape(chunk, 0, n));
                final int note = takeModemNote();
                if (note >= 0) {
                    send(Telnet.subnegotiation(Telnet.COM_PORT_OPTION,
                            ComPort.serverMessage(ComPort.NOTIFY_MODEMSTATE, note)));
                }
            }
        } catch (SerialPortException e) {
            if (!ended) failPort(e);
        } catch (IOException e) {
            end("the connection broke (" + e.getMessage() + ")");
        }
    }

    /** Waits while the client has the flow suspended; false once the session has ended. */
    private synchronized boolean awaitResumed() {
        while (suspended && !ended) {
            try {
                wait();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return false;
            }
        }
        return !ended;
    }

    private void send(byte[] wire) throws IOException {
        synchronized (sending) {
            writingSince = System.nanoTime();
            try {
                out.write(wire);
                out.flush();
            } finally {
                writingSince = 0;
            }
        }
    }

    /** Sends from the decoder's calls, which cannot throw: a broken connection ends the session. */
    private void sendOrEnd(byte[] wire) {
        if (wire.length == 0) return;
        try {
            send(wire);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    // ---- the watch ----

    // Guarded by this: the modem lines last looked at, as NOTIFY-MODEMSTATE's bits (-1 before
    // the first), and the state to notify, -1 if none; the thread that sends the port's bytes
    // sends it, so that the watch stays free to drop a client that takes nothing.
    private int toldLines = -1;
    private int modemNote = -1;
    private boolean modemLinesReadable = true;

    private void watch() {
        while (!ended) {
            final long since = writingSince;
            if (since != 0 && System.nanoTime() - since > stallMillis * 1000000L) {
                end("it took nothing sent to it for " + stallMillis + " ms");
                return;
            }
            notifyModemLines(false);
            synchronized (this) {
                if (ended) return;
                try {
                    wait(MODEM_POLL_MILLIS);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    return;
                }
            }
        }
    }

    /**
     * Tells the client the modem lines if they changed since last told (or always), with the
     * bits of what changed, as far as its mask lets them through. A device without the lines
     * (a pseudo-terminal) is asked once.
     */
    private synchronized void notifyModemLines(boolean always) {
        if (!modemLinesReadable || ended) return;
        final int lines;
        try {
            lines = ComPortCodes.modemState(port.modemStatus());
        } catch (SerialPortException e) {
            if (e.kind() == SerialPortException.Kind.NOT_SUPPORTED) {
                modemLinesReadable = false;
                log.detail(client + ": no modem lines to notify: " + e.getMessage());
            } else if (!ended) {
                failPort(e);
            }
            return;
        }
        final int changes = toldLines < 0 ? 0 : ComPortCodes.modemChanges(toldLines, lines);
        final boolean changed = lines != toldLines;
        toldLines = lines;
        final int told = (lines | changes) & requests.modemMask();
        if (always || (changed && told != 0)) modemNote = told;
    }

    /** The modem state to notify, taken; -1 if there is none. */
    private synchronized int takeModemNote() {
        final int note = modemNote;
        modemNote = -1;
        return note;
    }

    private static void join(Thread thread) {
        if (thread.getState() == Thread.State.NEW) return;
        try {
            thread.join(THREAD_END_MILLIS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static void closeQuietly(Socket socket) {
        try {
            socket.close();
        } catch (IOException ignored) {
            // hanging up: nothing is left to tell
        }
    }
}
