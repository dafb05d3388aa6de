package quelmar.serovix.tool;

import java.io.Closeable;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.Semaphore;
import java.util.concurrent.atomic.AtomicBoolean;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.SSLSocketFactory;
import quelmar.io.Purge;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
import quelmar.io.Serovix;
import quelmar.io.Timeouts;
import quelmar.io.rfc2217.TcpKeepalive;

/**
 * An RFC 2217 server for one open port, serving one client at a time. The port stays open from
 * client to client, with the settings and lines the last one left; what it received while no
 * client was connected is dropped when the next one comes, so that each client sees only what
 * arrived in its own time. A second client is told the port is busy, in a line of text, and hung
 * up on. A client that vanishes is noticed by TCP keepalive within {@link #LOST_SECONDS}
 * seconds once the connection is idle.
 */
final class ComPortServer implements AutoCloseable {
    private static final int KEEPALIVE_IDLE_SECONDS = 5;
    private static final int KEEPALIVE_PROBES = 5;
    /** An idle connection whose client has gone ends after about this long. */
    static final int LOST_SECONDS = KEEPALIVE_IDLE_SECONDS + KEEPALIVE_PROBES;
    /** How long TLS may take to agree, so that a silent client cannot hold the port. */
    private static final int HANDSHAKE_MILLIS = 10000;
    /** How long a refused client is given to read the refusal, and how many at once. */
    private static final int REFUSAL_MILLIS = 2000;
    private static final int REFUSALS_AT_ONCE = 8;
    /** What a refused client is told; short, for clients show only the start of such a line. */
    static final String BUSY = "serovix: the port is busy with another client; try again later\r\n";
    /** How long a new client waits for the last one's session to end. */
    private static final int ENDING_MILLIS = 2000;
    /** How long a client that finds the port busy waits for a session whose client just hung up. */
    private static final int HUNG_UP_MILLIS = 500;

    private final SerialPort port;
    private final ServerSocket listener;
    private final SSLSocketFactory tls;
    private final ServeLog log;
    private final int stallMillis;
    private final Semaphore refusals = new Semaphore(REFUSALS_AT_ONCE);
    private final ComPortRequests.HeldLines held = new ComPortRequests.HeldLines();
    /** Taken from the client's accept to its end, so that the next finds the port busy. */
    private final AtomicBoolean busy = new AtomicBoolean();
    private volatile ComPortSession session;
    private volatile boolean closed;
    private volatile SerialPortException failure;

    /**
     * Listens at once; tls null for plain TCP; a client that takes nothing for stallMillis while
     * something waits to go to it is dropped.
     */
    ComPortServer(SerialPort port, InetSocketAddress address, SSLSocketFactory tls, ServeLog log,
            int stallMillis) throws IOException {
        this.port = port;
        this.stallMillis = stallMillis;
        // Reads and writes of the port within a slice, so that the session's threads notice
        // that it has ended.
        port.setTimeouts(Timeouts.raw(Serovix.MAXDWORD, Serovix.MAXDWORD,
                ComPortSession.PORT_SLICE_MILLIS, 0, ComPortSession.PORT_SLICE_MILLIS));
        this.tls = tls;
        this.log = log;
        this.listener = new ServerSocket();
        listener.setReuseAddress(true);
        listener.bind(address);
    }

    /** The address it listens at, with the port the system picked for 0. */
    InetSocketAddress address() {
        return (InetSocketAddress) listener.getLocalSocketAddress();
    }

    /** Serves until closed; returns then, or throws the port's failure, which ends the serving. */
    void run() throws IOException, InterruptedException {
        while (!closed) {
            final Socket tcp;
            try {
                tcp = listener.accept();
            } catch (IOException e) {
                if (failure != null) throw failure;
                if (closed) return;
                throw e;
            }
            final String client = describe(tcp);
            try {
                tcp.setTcpNoDelay(true);
                TcpKeepalive.set(tcp, KEEPALIVE_IDLE_SECONDS, KEEPALIVE_PROBES);
            } catch (IOException e) {
                log.say(client + ": dropped: " + e.getMessage());
                closeQuietly(tcp);
                continue;
            }
            if (takePort()) {
                serve(tcp, client);
            } else {
                refuse(tcp, client);
            }
        }
    }

    /**
     * Whether the port is free for a new client: at once, or within a bound when the last client
     * has gone and its session is still ending (a client that reconnects at once is not refused).
     */
    private boolean takePort() throws InterruptedException {
        if (busy.compareAndSet(false, true)) return true;
        final ComPortSession current = session;
        if (current == null || !current.ending()) return false;
        awaitFree();
        return busy.compareAndSet(false, true);
    }

    /** Waits until no session holds the port, at most ENDING_MILLIS. */
    private void awaitFree() throws InterruptedException {
        awaitFree(ENDING_MILLIS);
    }

    private void awaitFree(int millis) throws InterruptedException {
        final long deadline = System.nanoTime() + millis * 1000000L;
        synchronized (busy) {
            for (long left; busy.get() && (left = deadline - System.nanoTime()) > 0; ) {
                busy.wait(left / 1000000 + 1);
            }
        }
    }

    private void release() {
        session = null;
        synchronized (busy) {
            busy.set(false);
            busy.notifyAll();
        }
    }

    /** The client in a thread of its own, so that others can be refused meanwhile. */
    private void serve(Socket tcp, String client) {
        final Thread thread = new Thread(() -> {
            try {
                port.purge(Purge.INPUT);
                final Socket socket = tls == null ? tcp : secure(tcp);
                log.say(client + ": connected");
                final ComPortSession current =
                        new ComPortSession(port, tcp, socket, client, log, stallMillis, held);
                session = current;
                if (closed) current.end("the server stopped");
                current.run();
                if (current.portFailure() != null) fail(current.portFailure());
            } catch (SerialPortException e) {
                closeQuietly(tcp);
                fail(e);
            } catch (IOException e) {
                closeQuietly(tcp);
                log.say(client + ": dropped: TLS: " + e.getMessage());
            } finally {
                release();
            }
        }, "serovix serve " + client);
        thread.start();
    }

    private SSLSocket secure(Socket tcp) throws IOException {
        final SSLSocket socket = (SSLSocket) tls.createSocket(tcp, null, true);
        socket.setUseClientMode(false);
        socket.setSoTimeout(HANDSHAKE_MILLIS);
        socket.startHandshake();
        socket.setSoTimeout(0);
        return socket;
    }

    /**
     * Tells the client in a line of text that the port is busy, then hangs up once it has read
     * it (or after a bound); in a thread of its own, a few at most, so that a flood of
     * connections neither blocks the server nor piles up threads.
     */
    private void refuse(Socket tcp, String client) {
        if (!refusals.tryAcquire()) {
            log.say(client + ": refused: the port is busy with another client");
            closeQuietly(tcp);
            return;
        }
        new Thread(() -> {
            boolean served = false;
            try {
                // The last client may have hung up a moment ago, its session not yet told.
                awaitFree(HUNG_UP_MILLIS);
                if (busy.compareAndSet(false, true)) {
                    served = true;
                    serve(tcp, client);
                    return;
                }
                log.say(client + ": refused: the port is busy with another client");
                final Socket socket = tls == null ? tcp : secure(tcp);
                final OutputStream out = socket.getOutputStream();
                out.write(BUSY.getBytes(StandardCharsets.US_ASCII));
                out.flush();
                // Reading until the client hangs up, so that the close does not reset the
                // connection and throw the line away before the client has read it.
                tcp.shutdownOutput();
                tcp.setSoTimeout(REFUSAL_MILLIS);
                final InputStream in = socket.getInputStream();
                final byte[] ignored = new byte[1024];
                while (in.read(ignored) >= 0) {
                    // what it says no longer matters
                }
            } catch (SocketTimeoutException | RuntimeException e) {
                // it had its time
            } catch (IOException e) {
                // gone already
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            } finally {
                if (!served) closeQuietly(tcp);
                refusals.release();
            }
        }, "serovix serve refusal " + client).start();
    }

    private void fail(SerialPortException e) {
        log.say("the port failed, serving ends: " + e.getMessage());
        failure = e;
        closeQuietly(listener);
    }

    /**
     * Stops listening and hangs up on the client; returns once its session has ended (within a
     * bound), so that a break it left on is ended before the program is.
     */
    @Override
    public void close() {
        closed = true;
        closeQuietly(listener);
        final ComPortSession current = session;
        if (current != null) current.end("the server stopped");
        try {
            awaitFree();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static String describe(Socket tcp) {
        final InetSocketAddress peer = (InetSocketAddress) tcp.getRemoteSocketAddress();
        final String host = peer.getAddress().getHostAddress();
        return (host.indexOf(':') >= 0 ? "[" + host + "]" : host) + ":" + peer.getPort();
    }

    private static void closeQuietly(Closeable closeable) {
        try {
            closeable.close();
        } catch (IOException ignored) {
            // closing: nothing is left to tell
        }
    }
}
