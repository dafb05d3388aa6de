package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import quelmar.io.LineSettings;
import quelmar.io.Purge;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
import quelmar.io.Timeouts;
import quelmar.io.rfc2217.ComPort;
import quelmar.io.rfc2217.Telnet;
import quelmar.io.rfc2217.TelnetInput;

/**
 * The port server in this JVM, serving one end of a socat pair, against the library's own network
 * port and against clients that misbehave; the far end of the pair shows what reached the port,
 * stty its settings, and the server's log what it asked of the port that a pseudo-terminal cannot
 * show (DTR, RTS, break, purges).
 */
class ComPortServerTest {
    private static final int STALL_MILLIS = 1000;
    private static final long WAIT_MILLIS = 30_000;
    private static final int MIB = 1 << 20;

    private SocatPair pair;
    private SerialPort served;
    private SerialPort far;
    private ComPortServer server;
    private CompletableFuture<Void> serving;
    private final ByteArrayOutputStream logged = new ByteArrayOutputStream();

    @BeforeEach
    void serve() throws Exception {
        pair = SocatPair.start();
        served = SerialPort.open(pair.a().toString());
        far = SerialPort.open(pair.b().toString());
        far.setTimeouts(Timeouts.totalMillis((int) WAIT_MILLIS));
        final ServeLog log =
                new ServeLog(new PrintStream(logged, true, StandardCharsets.UTF_8), true);
        server = new ComPortServer(served, new InetSocketAddress("127.0.0.1", 0), null, log,
                STALL_MILLIS);
        serving = CompletableFuture.runAsync(() -> {
            try {
                server.run();
            } catch (IOException | InterruptedException e) {
                throw new IllegalStateException(e);
            }
        });
    }

    @AfterEach
    void stop() throws Exception {
        server.close();
        serving.get(WAIT_MILLIS, TimeUnit.MILLISECONDS);
        far.close();
        served.close();
        pair.close();
    }

    private String url() {
        return "rfc2217://127.0.0.1:" + server.address().getPort();
    }

    @Test
    void movesEveryByteValueAndAMebibyteEachWay() throws Exception {
        try (SerialPort client = SerialPort.open(url())) {
            client.setTimeouts(Timeouts.totalMillis((int) WAIT_MILLIS));
            assertCarried(client, everyByteValue());
            assertCarried(client, randomBytes(MIB, 1));
        }
    }

    @Test
    void settingsReachThePortAndARefusalIsAnsweredWithWhatItKept() throws Exception {
        try (SerialPort client = SerialPort.open(url())) {
            client.configure(LineSettings.parse("57600 8N2"));
            assertEquals("57600", stty("speed"));
            assertTrue(stty("-a").contains(" cstopb"), stty("-a"));
            assertEquals(LineSettings.parse("57600 8N2"), client.settings());
            // A pseudo-terminal has 8 data bits and no parity, whatever it is asked.
            final SerialPortException refused = assertThrows(SerialPortException.class,
                    () -> client.configure(LineSettings.parse("9600 7E1")));
            assertEquals(SerialPortException.Kind.INVALID_SETTING, refused.kind(),
                    refused::getMessage);
            assertEquals(LineSettings.parse("57600 8N2"), client.settings());
            assertEquals("57600", stty("speed"));
        }
    }

    @Test
    void linesBreakAndPurgesReachThePort() throws Exception {
        try (SerialPort client = SerialPort.open(url())) {
            client.setTimeouts(Timeouts.totalMillis((int) WAIT_MILLIS));
            client.setBreak(true);
            client.setBreak(false);
            // A pseudo-terminal has no DTR or RTS: the port refuses, and the server answers with
            // the level the lines had (high, from the open), so that lowering one fails.
            assertEquals(SerialPortException.Kind.NOT_SUPPORTED,
                    assertThrows(SerialPortException.class, () -> client.setDtr(false)).kind());
            assertEquals(SerialPortException.Kind.NOT_SUPPORTED,
                    assertThrows(SerialPortException.class, () -> client.setRts(false)).kind());
            far.write("stale".getBytes(StandardCharsets.US_ASCII));
            Thread.sleep(300);
            client.purge(Purge.INPUT, Purge.OUTPUT);
            far.write("fresh".getBytes(StandardCharsets.US_ASCII));
            final byte[] read = new byte[5];
            assertEquals(5, client.read(read));
            assertEquals("fresh", new String(read, StandardCharsets.US_ASCII));
        }
        for (String told : new String[] {"set break on", "set break off", "refused DTR off",
            "refused RTS off", "purged what the port received", "purged what it had to send"}) {
            assertTrue(logged().contains(told), () -> told + " not in " + logged());
        }
    }

    @Test
    void aSecondClientIsToldThePortIsBusyAndTheNextOneServed() throws Exception {
        try (SerialPort first = SerialPort.open(url())) {
            assertTrue(first.isOpen());
            final SerialPortException refused =
                    assertThrows(SerialPortException.class, () -> SerialPort.open(url()));
            assertEquals(SerialPortException.Kind.PORT_BUSY, refused.kind());
            assertTrue(refused.getMessage().contains("the port is busy with another client"),
                    refused::getMessage);
        }
        // At once after the first hung up: its session ending is waited for, not refused.
        try (SerialPort next = SerialPort.open(url())) {
            next.setTimeouts(Timeouts.totalMillis((int) WAIT_MILLIS));
            assertCarried(next, everyByteValue());
        }
    }

    @Test
    void clientsSendingGarbageOrFloodingRequestsLeaveTheNextClientItsBytes() throws Exception {
        final byte[] garbage = randomBytes(256 * 1024, 2);
        // An unterminated subnegotiation and an option out of turn among the random bytes.
        garbage[1000] = (byte) 255;
        garbage[1001] = (byte) 250;
        garbage[1002] = 44;
        hostile(garbage);
        final ByteArrayOutputStream flood = new ByteArrayOutputStream();
        for (int i = 0; i < 20_000; i++) {
            flood.writeBytes(new byte[] {(byte) 255, (byte) 253, (byte) (i % 256)});
            flood.writeBytes(new byte[] {(byte) 255, (byte) 250, 44, 1, 0, 0, 0, 0, (byte) 255,
                (byte) 240});
            flood.writeBytes(new byte[] {(byte) 255, (byte) 250, 44, 5, 0, (byte) 255, (byte) 240});
        }
        hostile(flood.toByteArray());
        try (SerialPort next = SerialPort.open(url())) {
            next.setTimeouts(Timeouts.totalMillis((int) WAIT_MILLIS));
            assertCarried(next, randomBytes(64 * 1024, 3));
        }
    }

    @Test
    void aClientThatNeverReadsIsDroppedAndTheNextServed() throws Exception {
        final AtomicBoolean flooding = new AtomicBoolean(true);
        try (Socket silent = new Socket("127.0.0.1", server.address().getPort())) {
            // It speaks (a Telnet NOP), so that only its never reading can get it dropped.
            silent.getOutputStream().write(new byte[] {(byte) Telnet.IAC, (byte) 241});
            awaitLogged("connected");
            final SerialPort writer = far;
            final CompletableFuture<Void> farEnd = CompletableFuture.runAsync(() -> {
                final byte[] chunk = randomBytes(4096, 4);
                try {
                    writer.setTimeouts(Timeouts.raw(0, 0, 0, 0, 100));
                    while (flooding.get()) writer.write(chunk);
                } catch (SerialPortException e) {
                    throw new IllegalStateException(e);
                }
            });
            awaitLogged("disconnected: it took nothing sent to it");
            flooding.set(false);
            farEnd.get(WAIT_MILLIS, TimeUnit.MILLISECONDS);
            far.setTimeouts(Timeouts.totalMillis((int) WAIT_MILLIS));
            // socat's relay still holds flood for the served end, beyond the purge the next
            // client's session starts with: let it through and drop it here.
            for (int i = 0; i < 3; i++) {
                Thread.sleep(200);
                served.purge(Purge.INPUT);
            }
        }
        try (SerialPort next = SerialPort.open(url())) {
            next.setTimeouts(Timeouts.totalMillis((int) WAIT_MILLIS));
            assertCarried(next, randomBytes(64 * 1024, 5));
        }
    }

    @Test
    void aClientThatSaysNothingIsDroppedAndTheNextServed() throws Exception {
        try (Socket silent = new Socket("127.0.0.1", server.address().getPort())) {
            assertTrue(silent.isConnected());
            awaitLogged("disconnected");
            // Still connected at its end, which a silent client would otherwise hold forever.
            try (SerialPort next = SerialPort.open(url())) {
                next.setTimeouts(Timeouts.totalMillis((int) WAIT_MILLIS));
                assertCarried(next, everyByteValue());
            }
            assertTrue(logged().contains("it said nothing"), this::logged);
        }
    }

    @Test
    void aSuspendedFlowHoldsWhatThePortReceivesUntilResumed() throws Exception {
        try (Socket socket = new Socket("127.0.0.1", server.address().getPort())) {
            socket.setSoTimeout(100);
            final RawClient client = new RawClient(socket);
            client.ask(ComPort.request(ComPort.FLOWCONTROL_SUSPEND, 0));
            // Answered in order: once this is, the suspension has been taken.
            client.ask(ComPort.setBaudRate(ComPort.CURRENT));
            client.readUntil(() -> client.answers.contains(ComPort.SET_BAUDRATE));
            far.write("held".getBytes(StandardCharsets.US_ASCII));
            client.readFor(500);
            assertEquals("", client.data.toString(StandardCharsets.US_ASCII));
            client.ask(ComPort.request(ComPort.FLOWCONTROL_RESUME, 0));
            client.readUntil(() -> client.data.size() == 4);
            assertEquals("held", client.data.toString(StandardCharsets.US_ASCII));
        }
    }

    /** A client of our own making: what the server sends, decoded; its requests, framed. */
    private static final class RawClient implements TelnetInput.Listener {
        final ByteArrayOutputStream data = new ByteArrayOutputStream();
        final List<Integer> answers = new ArrayList<>();
        private final Socket socket;
        private final TelnetInput input = new TelnetInput(this);

        RawClient(Socket socket) {
            this.socket = socket;
        }

        void ask(byte[] request) throws IOException {
            socket.getOutputStream().write(Telnet.subnegotiation(Telnet.COM_PORT_OPTION, request));
        }

        void readUntil(BooleanSupplier done) throws IOException {
            final long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(WAIT_MILLIS);
            while (!done.getAsBoolean()) {
                assertTrue(System.nanoTime() < deadline, "the server did not send it");
                readFor(100);
            }
        }

        void readFor(long millis) throws IOException {
            final long end = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(millis);
            final byte[] wire = new byte[4096];
            while (System.nanoTime() < end) {
                try {
                    final int n = socket.getInputStream().read(wire);
                    assertTrue(n >= 0, "the server hung up");
                    input.decode(wire, 0, n);
                } catch (SocketTimeoutException nothingYet) {
                    // look again until the end
                }
            }
        }

        @Override
        public void data(byte[] bytes, int offset, int length) {
            data.write(bytes, offset, length);
        }

        @Override
        public void option(int verb, int option) {
            // the negotiation does not matter here
        }

        @Override
        public void subnegotiation(int option, byte[] payload) {
            final ComPort.Reply reply = ComPort.Reply.parse(payload);
            if (reply != null) answers.add(reply.command);
        }
    }

    /**
     * A raw client that sends bytes, reading whatever comes back, and hangs up; once the server
     * has written all of it to the port and the far end has it, the far end drops it.
     */
    private void hostile(byte[] bytes) throws Exception {
        final int sessions = count("disconnected");
        final AtomicBoolean draining = new AtomicBoolean(true);
        final CompletableFuture<Void> farEnd = CompletableFuture.runAsync(() -> {
            final byte[] chunk = new byte[4096];
            try {
                far.setTimeouts(Timeouts.firstByteOrMillis(100));
                while (draining.get()) far.read(chunk);
            } catch (SerialPortException e) {
                throw new IllegalStateException(e);
            }
        });
        try (Socket socket = new Socket("127.0.0.1", server.address().getPort())) {
            final InputStream in = socket.getInputStream();
            final CompletableFuture<Void> reading = CompletableFuture.runAsync(() -> {
                try {
                    in.transferTo(OutputStream.nullOutputStream());
                } catch (IOException closed) {
                    // hung up
                }
            });
            socket.getOutputStream().write(bytes);
            socket.shutdownOutput();
            reading.get(WAIT_MILLIS, TimeUnit.MILLISECONDS);
        }
        final long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(WAIT_MILLIS);
        while (count("disconnected") == sessions) {
            assertTrue(System.nanoTime() < deadline, "the server did not end the session");
            Thread.sleep(20);
        }
        assertTrue(!serving.isDone(), "the server stopped: " + logged());
        Thread.sleep(300);
        draining.set(false);
        farEnd.get(WAIT_MILLIS, TimeUnit.MILLISECONDS);
        far.setTimeouts(Timeouts.totalMillis((int) WAIT_MILLIS));
    }

    /** The bytes go from the client to the far end, then from the far end back, unchanged. */
    private void assertCarried(SerialPort client, byte[] bytes) throws Exception {
        final CompletableFuture<byte[]> atFar =
                CompletableFuture.supplyAsync(() -> readAll(far, bytes.length));
        assertEquals(bytes.length, client.write(bytes));
        assertArrayEquals(bytes, atFar.get(WAIT_MILLIS, TimeUnit.MILLISECONDS), "to the port");
        final CompletableFuture<byte[]> atClient =
                CompletableFuture.supplyAsync(() -> readAll(client, bytes.length));
        assertEquals(bytes.length, far.write(bytes));
        assertArrayEquals(bytes, atClient.get(WAIT_MILLIS, TimeUnit.MILLISECONDS), "from the port");
    }

    private static byte[] readAll(SerialPort port, int length) {
        final byte[] read = new byte[length];
        try {
            for (int done = 0, n; done < length; done += n) {
                n = port.read(read, done, length - done);
                if (n == 0) {
                    throw new IllegalStateException("only " + done + " of " + length + " came");
                }
            }
        } catch (SerialPortException e) {
            throw new IllegalStateException(e);
        }
        return read;
    }

    private static byte[] everyByteValue() {
        final byte[] values = new byte[256];
        for (int i = 0; i < values.length; i++) values[i] = (byte) i;
        return values;
    }

    private static byte[] randomBytes(int length, long seed) {
        final byte[] bytes = new byte[length];
        new Random(seed).nextBytes(bytes);
        return bytes;
    }

    /** What stty says of the served end of the pair. */
    private String stty(String what) throws Exception {
        final Process stty = new ProcessBuilder("stty", "-F", pair.a().toString(), what)
                .redirectErrorStream(true).start();
        final String said =
                new String(stty.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, stty.waitFor(), said);
        return said.trim();
    }

    private String logged() {
        synchronized (logged) {
            return logged.toString(StandardCharsets.UTF_8);
        }
    }

    private int count(String text) {
        return logged().split(text, -1).length - 1;
    }

    private void awaitLogged(String text) throws InterruptedException {
        final long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(WAIT_MILLIS);
        while (!logged().contains(text)) {
            assertTrue(System.nanoTime() < deadline, () -> "not logged: " + text + "; " + logged());
            Thread.sleep(20);
        }
    }
}
