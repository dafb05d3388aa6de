package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.nio.file.Path;
import java.time.Duration;
import java.util.Random;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A network port through a real ser2net, which serves one end of a socat pair; the test holds the
 * other end as a local port and plays the device. Subclasses run the same checks against other
 * servers.
 */
@ExtendWith(OwnThread.class)
class NetworkPortTest {
    private static final int MEBIBYTE = 1 << 20;
    /** How long anything that should be quick may take on a loaded machine. */
    private static final Duration PROMPTLY = Duration.ofSeconds(10);
    private static final Timeouts WAITING = Timeouts.firstByteOrMillis(5000);

    @TempDir
    Path folder;
    private SocatPair pty;
    private PortServer server;
    SerialPort network;
    private SerialPort device;

    @BeforeEach
    void serve() throws Exception {
        pty = SocatPair.start();
        server = startServer(folder, pty.a);
        network = SerialPort.open(server.url());
        device = SerialPort.open(pty.b);
        network.setTimeouts(WAITING);
        device.setTimeouts(WAITING);
    }

    @AfterEach
    void stop() throws Exception {
        if (network != null) network.close();
        if (device != null) device.close();
        if (server != null) server.close();
        if (pty != null) pty.close();
    }

    /** The server the checks run against: ser2net. */
    PortServer startServer(Path folder, String device) throws Exception {
        return Ser2net.serve(folder, device);
    }

    /**
     * The flow control the port reads back after configuring with none: ser2net answers for
     * both ways, so it is known to be off.
     */
    FlowControl flowControlReadBack() {
        return FlowControl.NONE;
    }

    /** Whether the served device shows DTR as DSR and CD, RTS as CTS; a bare pty has none. */
    boolean linesLoopBack() {
        return false;
    }

    static Stream<Arguments> bytesPassUnchanged() {
        final byte[] everyValue = new byte[256];
        for (int i = 0; i < everyValue.length; i++) everyValue[i] = (byte) i;
        final byte[] mebibyte = new byte[MEBIBYTE];
        new Random(2217).nextBytes(mebibyte);
        return Stream.of(
                arguments("every byte value, to the device", everyValue, true),
                arguments("every byte value, from the device", everyValue, false),
                arguments("1 MiB, to the device", mebibyte, true),
                arguments("1 MiB, from the device", mebibyte, false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void bytesPassUnchanged(String name, byte[] data, boolean toDevice) throws Exception {
        final SerialPort from = toDevice ? network : device;
        final SerialPort to = toDevice ? device : network;
        final CompletableFuture<Void> sent = CompletableFuture.runAsync(() -> {
            try {
                assertEquals(data.length, from.write(data));
            } catch (SerialPortException e) {
                throw new RuntimeException(e);
            }
        });
        assertArrayEquals(data, readExactly(to, data.length));
        sent.get(PROMPTLY.toMillis(), TimeUnit.MILLISECONDS);
    }

    static Stream<Arguments> settingsReachTheDevice() {
        // A pty keeps baud rate and stop bits but forces 8 data bits without parity whatever it
        // is asked: ser2net answers what it was asked, the pty shows what it keeps.
        return Stream.of(
                arguments("9600 8N1", "9600 8N1"),
                arguments("57600 8N2", "57600 8N2"),
                arguments("250000 8N1", "250000 8N1"),
                arguments("19200 7E1", "19200 8N1"),
                arguments("4800 6O2", "4800 8N2"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void settingsReachTheDevice(String asked, String onThePty) throws Exception {
        final LineSettings settings = LineSettings.parse(asked);
        network.configure(settings);
        assertEquals(settings.withFlowControl(flowControlReadBack()), network.settings());
        // Settings are the served device's own: socat does not carry them to its other end, so
        // they are read on the device ser2net has open, opened a second time.
        try (SerialPort served = SerialPort.open(pty.a)) {
            final LineSettings seen = served.settings();
            assertEquals(onThePty, seen.toString());
        }
    }

    @Test
    void purgingInputDropsWhatCameBeforeItOnly() throws Exception {
        device.write(new byte[] {1, 2, 3, 4});
        final long deadline = System.nanoTime() + PROMPTLY.toNanos();
        while (network.available() < 4) {
            assertTrue(System.nanoTime() < deadline, "the bytes never arrived");
            Thread.sleep(10);
        }
        network.purge(Purge.INPUT);
        assertEquals(0, network.available());
        device.write(new byte[] {5});
        assertArrayEquals(new byte[] {5}, readExactly(network, 1));
    }

    @Test
    void aReadTimeoutKeepsItsBound() throws Exception {
        network.setTimeouts(Timeouts.totalMillis(300));
        final long start = System.nanoTime();
        assertEquals(0, network.read(new byte[10]));
        final long tookMillis = (System.nanoTime() - start) / 1000000;
        assertTrue(tookMillis >= 290, "returned after " + tookMillis + " ms");
        assertTrue(tookMillis < PROMPTLY.toMillis(), "returned after " + tookMillis + " ms");
    }

    @Test
    void theServerKilledMidTransferIsTheDeviceGone() throws Exception {
        final CompletableFuture<Void> feeding = CompletableFuture.runAsync(() -> {
            final byte[] chunk = new byte[4096];
            try {
                while (true) device.write(chunk);
            } catch (SerialPortException stopped) {
                // the test closed the device
            }
        });
        final byte[] buffer = new byte[8192];
        assertTrue(network.read(buffer) > 0, "bytes flow before the kill");
        server.kill();
        final long killed = System.nanoTime();
        final SerialPortException gone = assertThrows(SerialPortException.class, () -> {
            while (true) network.read(buffer);
        });
        final long tookMillis = (System.nanoTime() - killed) / 1000000;
        assertEquals(SerialPortException.Kind.DEVICE_GONE, gone.kind(), gone.getMessage());
        assertTrue(tookMillis < PROMPTLY.toMillis(), "noticed after " + tookMillis + " ms");
        final SerialPortException later =
                assertThrows(SerialPortException.class, () -> network.write(buffer));
        assertEquals(SerialPortException.Kind.DEVICE_GONE, later.kind(), "and it stays gone");
        assertEquals(gone.getMessage(), later.getMessage(), "told the same way, with the server's words");
        device.close();
        feeding.get(PROMPTLY.toMillis(), TimeUnit.MILLISECONDS);
    }

    @Test
    void theModemLinesAndBreakGoThrough() throws Exception {
        assumeTrue(linesLoopBack(), "a pty has no modem lines; ser2net answers no DTR or RTS on "
                + "it, and a break off with break on");
        network.setBreak(true);
        network.setBreak(false);
        network.setDtr(true);
        network.setRts(false);
        final ModemStatus lines = new ModemStatus(false, true, false, true);
        awaitTrue(() -> modemStatus(network).equals(lines), "the lines " + lines);
        network.setRts(true);
        network.setDtr(false);
        final ModemStatus swapped = new ModemStatus(true, false, false, false);
        awaitTrue(() -> modemStatus(network).equals(swapped), "the lines " + swapped);
        device.write(new byte[] {42});
        assertArrayEquals(new byte[] {42}, readExactly(network, 1), "bytes still pass");
    }

    @Test
    void aSecondUserWhileTheServerIsBusyIsPortBusy() {
        assumeTrue(server instanceof Ser2net, "only ser2net tells a second user it is busy");
        final SerialPortException e = assertThrows(SerialPortException.class,
                () -> SerialPort.open(server.url()));
        assertEquals(SerialPortException.Kind.PORT_BUSY, e.kind(), e.getMessage());
        assertTrue(e.getMessage().contains("\"Port already in use\""), e.getMessage());
    }

    private static ModemStatus modemStatus(SerialPort port) {
        try {
            return port.modemStatus();
        } catch (SerialPortException e) {
            throw new AssertionError(e);
        }
    }

    private static void awaitTrue(java.util.function.BooleanSupplier condition, String what)
            throws InterruptedException {
        final long deadline = System.nanoTime() + PROMPTLY.toNanos();
        while (!condition.getAsBoolean()) {
            assertTrue(System.nanoTime() < deadline, what);
            Thread.sleep(10);
        }
    }

    static byte[] readExactly(SerialPort port, int count) throws SerialPortException {
        final byte[] bytes = new byte[count];
        int at = 0;
        while (at < count) {
            final int n = port.read(bytes, at, count - at);
            if (n == 0) throw new AssertionError("only " + at + " of " + count + " bytes came");
            at += n;
        }
        return bytes;
    }
}
