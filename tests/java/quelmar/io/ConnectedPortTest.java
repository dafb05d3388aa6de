package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * A port kept connected while its far end goes away and comes back: socat pairs killed and started
 * again, found by name, or by serial number in a fake sysfs whose device nodes link to them.
 */
class ConnectedPortTest {
    private static final LineSettings SETTINGS = LineSettings.parse("115200 8N1");
    private static final Timeouts TIMEOUTS = Timeouts.blocking().withWriteTimeoutMillis(2000);
    // Generous: each step takes milliseconds, a reconnection by name at most the longest back-off.
    private static final long WITHIN_SECONDS = 10;
    private static final String SERIAL = "SEROVIX-7";

    @TempDir
    Path root;
    final ConnectionEvents told = new ConnectionEvents(WITHIN_SECONDS);

    @AfterEach
    void everyThreadEnded() throws InterruptedException {
        LibraryThreads.awaitNone("serovix connected port");
        LibraryThreads.awaitNone("serovix listener");
        PortWatchTest.assertNoWatcherThread();
    }

    @Test
    void byNameItConnectsAgainOnceTheFarEndIsBack() throws Exception {
        final Path link = root.resolve("instrument");
        final SocatPair first = SocatPair.start();
        Files.createSymbolicLink(link, Path.of(first.a));
        final ConnectedPort port = ConnectedPort.start(link.toString(), SETTINGS, TIMEOUTS, told, told);
        try (first) {
            assertEquals("connected " + link, told.next());
            assertTrue(port.isConnected());
            assertStreamsBothWays(port, first, "one");

            first.hangUp();
            assertEquals("disconnected DEVICE_GONE", told.next());
            assertFalse(port.isConnected());
            final long start = System.nanoTime();
            final SerialPortException gone = assertThrows(SerialPortException.class,
                    () -> port.write(bytes("lost")));
            assertEquals(SerialPortException.Kind.DEVICE_GONE, gone.kind());
            assertTrue(gone.getMessage().startsWith(link + ": device gone (not connected: "), gone.getMessage());
            assertTrue(System.nanoTime() - start < 1_000_000_000L, "at once");
        }
        Files.delete(link);
        try (SocatPair second = SocatPair.start()) {
            Files.createSymbolicLink(link, Path.of(second.a));
            assertEquals("connected " + link, told.next());
            assertStreamsBothWays(port, second, "two");
            port.close();
            assertEquals("ConnectedPort[" + link + ", closed]", port.toString());
            assertEquals(SerialPortException.Kind.PORT_CLOSED,
                    assertThrows(SerialPortException.class, () -> port.write(bytes("x"))).kind());
        } finally {
            port.close();
        }
        told.assertNothingMore();
    }

    // A frame begun, and one begun that had passed the longest (8 bytes) and was being dropped.
    @ParameterizedTest
    @ValueSource(strings = {"part", "overlong-part"})
    void aFrameBegunBeforeTheDeviceWentIsNeverJoinedToTheNextConnectionsBytes(String begun) throws Exception {
        final Path link = root.resolve("meter");
        final BlockingQueue<String> lines = new LinkedBlockingQueue<>();
        final FramedListener framed = Framing.lines().withMaxLength(8).listener(
                frame -> lines.add(new String(frame, StandardCharsets.US_ASCII)));
        final SocatPair first = SocatPair.start();
        Files.createSymbolicLink(link, Path.of(first.a));
        try (ConnectedPort port = ConnectedPort.start(link.toString(), SETTINGS, TIMEOUTS, framed, told)) {
            try (first; SerialPort far = SerialPort.open(first.b)) {
                assertEquals("connected " + link, told.next());
                far.write(bytes("whole\r\n" + begun));
                assertEquals("whole", lines.poll(WITHIN_SECONDS, TimeUnit.SECONDS));
                first.hangUp();
                assertEquals("disconnected DEVICE_GONE", told.next());
            }
            Files.delete(link);
            try (SocatPair second = SocatPair.start()) {
                Files.createSymbolicLink(link, Path.of(second.a));
                assertEquals("connected " + link, told.next());
                assertTrue(port.isConnected());
                try (SerialPort far = SerialPort.open(second.b)) {
                    far.write(bytes("ial\r\nnext\r\n"));
                    assertEquals("ial", lines.poll(WITHIN_SECONDS, TimeUnit.SECONDS));
                    assertEquals("next", lines.poll(WITHIN_SECONDS, TimeUnit.SECONDS));
                }
            }
        }
    }

    @Test
    void aDeviceGoneBeforeItsDataListenerStartsEndsThatConnection() throws Exception {
        final SocatPair pair = SocatPair.start();
        final ConnectionListener goneAtOnce = new ConnectionListener() {
            @Override
            public void connected(SerialPort port) {
                told.connected(port);
                pair.hangUp();
                // A request of the program's finds the device gone, before the data listener starts.
                try {
                    while (true) port.write(bytes("request"));
                } catch (SerialPortException gone) {
                    // what the connected port finds next
                }
            }

            @Override
            public void disconnected(SerialPortException cause) {
                told.disconnected(cause);
            }

            @Override
            public void connectFailed(SerialPortException cause) {
                told.connectFailed(cause);
            }
        };
        try (pair; ConnectedPort port = ConnectedPort.start(pair.a, SETTINGS, TIMEOUTS, told, goneAtOnce)) {
            assertEquals("connected " + pair.a, told.next());
            assertEquals("disconnected DEVICE_GONE", told.next());
            assertFalse(port.isConnected());
        }
    }

    @Test
    void byMatchItFindsTheDeviceUnderANewNameWithItsInputFresh() throws Exception {
        final FakeSysfs tree = new FakeSysfs(root);
        final PortWatcher watcher = new PortWatcher(() -> {
            try {
                return DevFolderPorts.open(tree.sys, tree.dev);
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        });
        try (SocatPair other = SocatPair.start(); SocatPair first = SocatPair.start()) {
            tree.plugUsbSerial("usb1/1-1", "ttyUSB0", 0x0403, 0x6001, "SOMEONE-ELSE", Path.of(other.a));
            tree.plugUsbSerial("usb1/1-2", "ttyUSB1", 0x0403, 0x6001, SERIAL, Path.of(first.a));
            final SerialPort blocker = SerialPort.open(tree.devName("ttyUSB1"));
            final ConnectedPort port = new ConnectedPort(watcher, PortMatch.serialNumber(SERIAL), null,
                    SETTINGS, TIMEOUTS, told, told);
            try {
                try (SerialPort far = SerialPort.open(first.b)) {
                    // Held by another: told, and tried again until it is free.
                    assertEquals("connectFailed PORT_BUSY", told.next());
                    far.write(bytes("stale"));
                    Thread.sleep(500);  // socat has passed them on
                    blocker.close();
                    assertEquals("connected " + tree.devName("ttyUSB1"), told.nextBut("connectFailed PORT_BUSY"));
                    assertEquals(SETTINGS, told.settings());
                    far.write(bytes("fresh"));
                    assertEquals("fresh", told.data(5));

                    first.hangUp();
                    tree.unplug("usb1/1-2", "ttyUSB1");
                    assertEquals("disconnected DEVICE_GONE", told.next());
                }
                try (SocatPair second = SocatPair.start(); SerialPort far = SerialPort.open(second.b)) {
                    final long plugged = System.nanoTime();
                    tree.plugUsbSerial("usb1/1-3", "ttyUSB2", 0x0403, 0x6001, SERIAL, Path.of(second.a));
                    assertEquals("connected " + tree.devName("ttyUSB2"), told.next());
                    System.out.printf("ConnectedPortTest: connected %.1f ms after the node appeared%n",
                            (System.nanoTime() - plugged) / 1e6);
                    assertEquals("ConnectedPort[serial SEROVIX-7 on " + tree.devName("ttyUSB2") + "]",
                            port.toString());
                    far.write(bytes("again"));
                    assertEquals("again", told.data(5));
                    port.write(bytes("out"));
                    assertEquals("out", read(far, 3));
                    port.close();  // before the far end goes, which it would tell
                }
            } finally {
                port.close();
                blocker.close();
            }
        }
        told.assertNothingMore();
    }

    @Test
    void aBusyDeviceIsTriedAgainAfterAGrowingBackOff() throws Exception {
        try (SocatPair pair = SocatPair.start()) {
            final SerialPort blocker = SerialPort.open(pair.a);
            try {
                final ConnectedPort port = ConnectedPort.start(pair.a, SETTINGS, TIMEOUTS, told, told);
                Thread.sleep(3000);
                port.close();
            } finally {
                blocker.close();
            }
            // 50 ms doubling: 6 tries in 3 s; one that tried without a pause would make hundreds.
            int tries = 0;
            for (String event; (event = told.poll()) != null; tries++) {
                assertEquals("connectFailed PORT_BUSY", event);
            }
            assertTrue(tries >= 3 && tries <= 8, tries + " tries in 3 s");
        }
    }

    @Test
    void closeEndsItWhileItWaitsAndFromItsOwnListener() throws Exception {
        final ConnectedPort waiting = ConnectedPort.start(root.resolve("absent").toString(), SETTINGS,
                TIMEOUTS, told, told);
        Thread.sleep(200);  // a try or two, and waiting for the next
        waiting.close();
        assertEquals(SerialPortException.Kind.PORT_CLOSED,
                assertThrows(SerialPortException.class, () -> waiting.write(bytes("x"))).kind());

        try (SocatPair pair = SocatPair.start(); SerialPort far = SerialPort.open(pair.b)) {
            final java.util.concurrent.CompletableFuture<ConnectedPort> self =
                    new java.util.concurrent.CompletableFuture<>();
            final ConnectedPort port = ConnectedPort.start(pair.a, SETTINGS, TIMEOUTS,
                    data -> self.join().close(), told);
            self.complete(port);
            assertEquals("connected " + pair.a, told.next());
            far.write(bytes("close"));
            LibraryThreads.awaitNone("serovix connected port");
            assertFalse(port.isConnected());
        }
        told.assertNothingMore();
    }

    @Test
    void closeFromTheWatchersThreadEndsItAtOnce() throws Exception {
        final PortWatcher watcher = new PortWatcher(() -> new PolledPorts(java.util.Collections::emptyList, 20));
        final ConnectedPort port = new ConnectedPort(watcher, null, root.resolve("absent").toString(),
                SETTINGS, TIMEOUTS, told, told);
        final Thread test = Thread.currentThread();
        final java.util.concurrent.CompletableFuture<Long> closing = new java.util.concurrent.CompletableFuture<>();
        // Such as a port listener that ends the connected port when another device goes.
        final PortWatcher.Observer closer = (ports, replaced) -> {
            if (Thread.currentThread() == test || closing.isDone()) return;
            final long start = System.nanoTime();
            port.close();
            closing.complete(System.nanoTime() - start);
        };
        watcher.add(closer);
        try {
            final long nanos = closing.get(WITHIN_SECONDS, TimeUnit.SECONDS);
            assertTrue(nanos < TimeUnit.SECONDS.toNanos(5), () -> "close took " + nanos / 1_000_000 + " ms");
            LibraryThreads.awaitNone("serovix connected port");
        } finally {
            watcher.remove(closer);
        }
    }

    private void assertStreamsBothWays(ConnectedPort port, SocatPair pair, String text) throws Exception {
        try (SerialPort far = SerialPort.open(pair.b)) {
            far.write(bytes(text));
            assertEquals(text, told.data(text.length()));
            assertEquals(text.length(), port.write(bytes(text)));
            assertEquals(text, read(far, text.length()));
        }
    }

    private static String read(SerialPort port, int count) throws SerialPortException {
        port.setTimeouts(Timeouts.totalMillis((int) TimeUnit.SECONDS.toMillis(WITHIN_SECONDS)));
        final byte[] buffer = new byte[count];
        return new String(buffer, 0, port.read(buffer), StandardCharsets.US_ASCII);
    }

    private static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.US_ASCII);
    }
}
