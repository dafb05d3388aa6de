package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.management.ManagementFactory;
import java.util.Arrays;
import java.util.Random;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * A network port over the slow, lossy link of slow_link.sh (about 50 ms each way, 1 % lost),
 * ser2net at its far end serving a pty whose other end the test holds. Bounds are in round trips
 * of the link, measured first as the time of settings(), which takes one; they catch a hang or a
 * spin, not a slow run. The link is cut last.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class SlowLinkTest {
    private static final String URL = System.getProperty("serovix.slowLink.url");
    private static final String DEVICE = System.getProperty("serovix.slowLink.device");
    private static final String NFT = System.getProperty("serovix.slowLink.nft", "nft");
    /** The namespace of the link's bridges, where the cut drops whatever crosses them. */
    private static final String WIRE = System.getProperty("serovix.slowLink.wire");
    private static final int MEBIBYTE = 1 << 20;
    /** What a loaded machine may add to any bound. */
    private static final long SLACK_MILLIS = 2000;
    /** A loop that spins takes a core for the whole wait; a waiting one next to nothing. */
    private static final double MOST_CPU_PER_WAIT = 0.25;
    private static final int OPEN_ATTEMPTS = 20;

    private static long roundTripMillis;
    private SerialPort network;
    private SerialPort device;

    @BeforeAll
    static void measureTheRoundTrip() throws Exception {
        try (SerialPort port = openNetwork()) {
            final long[] times = new long[7];
            for (int i = 0; i < times.length; i++) {
                final long start = System.nanoTime();
                port.settings();
                times[i] = (System.nanoTime() - start) / 1000000;
            }
            Arrays.sort(times);
            roundTripMillis = times[times.length / 2];
        }
        report("settings() takes " + roundTripMillis + " ms (median of 7): one round trip");
        assertTrue(roundTripMillis >= 60, "the link is slow: " + roundTripMillis + " ms");
    }

    @BeforeEach
    void open() throws Exception {
        network = openNetwork();
        device = SerialPort.open(DEVICE);
        network.setTimeouts(Timeouts.firstByteOrMillis(10000));
        device.setTimeouts(Timeouts.firstByteOrMillis(10000));
    }

    @AfterEach
    void close() {
        if (network != null) network.close();
        if (device != null) device.close();
    }

    @Test
    @Order(1)
    void configureAndSettingsTakeARoundTripEach() throws Exception {
        final long start = System.nanoTime();
        network.configure(LineSettings.parse("57600 8N2"));
        final long configured = millisSince(start);
        assertEquals(LineSettings.parse("57600 8N2"), network.settings());
        report("configure() takes " + configured + " ms");
        // One round trip reads the settings before, one sends them.
        assertTrue(configured < 4 * roundTripMillis + SLACK_MILLIS, configured + " ms");
    }

    @Test
    @Order(2)
    void aMebibyteIsExactBothWaysWithoutSpinning() throws Exception {
        final byte[] data = new byte[MEBIBYTE];
        new Random(2217).nextBytes(data);
        for (boolean toDevice : new boolean[] {true, false}) {
            final long cpu = processCpuNanos();
            final long start = System.nanoTime();
            final SerialPort from = toDevice ? network : device;
            final CompletableFuture<Integer> sent = CompletableFuture.supplyAsync(() -> {
                try {
                    return from.write(data);
                } catch (SerialPortException e) {
                    throw new RuntimeException(e);
                }
            });
            assertArrayEquals(data, NetworkPortTest.readExactly(toDevice ? device : network, data.length));
            assertEquals(data.length, sent.get(10, TimeUnit.SECONDS));
            final long took = millisSince(start);
            final long cpuMillis = (processCpuNanos() - cpu) / 1000000;
            report("1 MiB " + (toDevice ? "to" : "from") + " the device: " + took + " ms, "
                    + (MEBIBYTE / 1024 * 1000 / Math.max(1, took)) + " KiB/s, " + cpuMillis
                    + " ms of CPU");
            assertTrue(cpuMillis < took, "the transfer took " + cpuMillis + " ms of CPU in "
                    + took + " ms");
        }
    }

    @Test
    @Order(3)
    void drainReturnsOnceTcpHasTheBytesAndTheyAllArrive() throws Exception {
        final byte[] data = new byte[64 * 1024];
        new Random(7).nextBytes(data);
        final CompletableFuture<byte[]> arrived = CompletableFuture.supplyAsync(() -> {
            try {
                return NetworkPortTest.readExactly(device, data.length);
            } catch (SerialPortException e) {
                throw new RuntimeException(e);
            }
        });
        final long start = System.nanoTime();
        assertEquals(data.length, network.write(data));
        network.drain();
        final long drained = millisSince(start);
        report("64 KiB written and drained in " + drained + " ms");
        assertArrayEquals(data, arrived.get(10, TimeUnit.SECONDS));
        assertTrue(drained < 10000, drained + " ms");
    }

    @Test
    @Order(4)
    void readTimeoutsKeepTheirBoundsWithoutSpinning() throws Exception {
        network.setTimeouts(Timeouts.totalMillis(1500));
        final long cpu = processCpuNanos();
        long start = System.nanoTime();
        assertEquals(0, network.read(new byte[16]));
        final long empty = millisSince(start);
        final long cpuMillis = (processCpuNanos() - cpu) / 1000000;
        assertTrue(empty >= 1490 && empty < 1500 + SLACK_MILLIS, "returned after " + empty);
        assertTrue(cpuMillis < MOST_CPU_PER_WAIT * empty, cpuMillis + " ms of CPU in " + empty);

        network.setTimeouts(Timeouts.firstByteOrMillis(5000));
        CompletableFuture.runAsync(() -> {
            try {
                Thread.sleep(500);
                device.write(new byte[] {1, 2, 3});
            } catch (Exception e) {
                throw new RuntimeException(e);
            }
        });
        start = System.nanoTime();
        assertTrue(network.read(new byte[16]) > 0, "the bytes came");
        final long first = millisSince(start);
        report("a byte written at the device after 500 ms is read after " + first + " ms");
        assertTrue(first >= 490 && first < 500 + 2 * roundTripMillis + SLACK_MILLIS,
                first + " ms");
    }

    @Test
    @Order(5)
    void closeEndsABlockedReadAndABlockedDrainWithinASlice() throws Exception {
        network.setTimeouts(Timeouts.blocking());
        final CompletableFuture<SerialPortException> read = CompletableFuture.supplyAsync(
                () -> assertThrows(SerialPortException.class, () -> network.read(new byte[1])));
        Thread.sleep(300);
        long start = System.nanoTime();
        network.close();
        long took = millisSince(start);
        assertEquals(SerialPortException.Kind.PORT_CLOSED, read.get(10, TimeUnit.SECONDS).kind());
        assertTrue(took < 4 * SerialPort.SLICE_MILLIS, "close took " + took + " ms");

        // With the device end not read, the pty, ser2net and TCP fill up: the write waits for
        // room, and a drain waits for the write.
        network = openNetwork();
        final SerialPort full = network;
        final CompletableFuture<Void> write = CompletableFuture.runAsync(() -> {
            try {
                full.write(new byte[16 * MEBIBYTE]);
            } catch (SerialPortException e) {
                assertEquals(SerialPortException.Kind.PORT_CLOSED, e.kind(), e.getMessage());
            }
        });
        Thread.sleep(2000);
        final CompletableFuture<SerialPortException> drain = CompletableFuture.supplyAsync(
                () -> assertThrows(SerialPortException.class, full::drain));
        Thread.sleep(300);
        start = System.nanoTime();
        network.close();
        took = millisSince(start);
        assertEquals(SerialPortException.Kind.PORT_CLOSED, drain.get(10, TimeUnit.SECONDS).kind());
        write.get(10, TimeUnit.SECONDS);
        assertTrue(took < 4 * SerialPort.SLICE_MILLIS, "close took " + took + " ms");
        report("close ended a blocked read and a blocked drain, the drain's in " + took + " ms");
        // ser2net keeps the port until it has given the device what it holds.
        device.setTimeouts(Timeouts.totalMillis(1000));
        while (device.read(new byte[65536]) > 0) {
            continue;
        }
    }

    /**
     * Last: the link is cut, both ends still send and nothing arrives, as when a cable is out.
     * Idle, with everything acknowledged, TCP's keepalive finds the cut; with a request still
     * unacknowledged (the reply a read waits for never comes), the count of retransmissions.
     */
    @Test
    @Order(6)
    void aCutLinkIsTheDeviceGoneWithinItsBound() throws Exception {
        final long retransmitting = 31 * Math.max(200, 4 * roundTripMillis);
        for (boolean idle : new boolean[] {true, false}) {
            if (network == null) network = openNetwork();
            network.setTimeouts(Timeouts.blocking());
            Thread.sleep(Math.max(1000, 10 * roundTripMillis));
            final SerialPort cut = network;
            final CompletableFuture<SerialPortException> read = CompletableFuture.supplyAsync(
                    () -> assertThrows(SerialPortException.class, () -> cut.read(new byte[1])));
            final long cpu = processCpuNanos();
            linkCut(true);
            if (!idle) network.write(new byte[] {'?'});
            final long start = System.nanoTime();
            final long bound = (idle ? ComPortConnection.LOST_MILLIS : retransmitting)
                    + 2 * roundTripMillis + 1000;
            final SerialPortException gone;
            try {
                gone = read.get(bound + 30000, TimeUnit.MILLISECONDS);
            } catch (java.util.concurrent.TimeoutException e) {
                throw new AssertionError("the cut link never showed; the kernel's view: " + run(
                        "ss", "-tnoi", "dport", "=", ":" + java.net.URI.create(URL).getPort()), e);
            }
            final long took = millisSince(start);
            final long cpuMillis = (processCpuNanos() - cpu) / 1000000;
            report("the cut link, " + (idle ? "idle" : "a request unacknowledged")
                    + ", showed as " + gone.kind() + " after " + took + " ms (bound " + bound
                    + " ms), " + cpuMillis + " ms of CPU: " + gone.getMessage());
            assertEquals(SerialPortException.Kind.DEVICE_GONE, gone.kind(), gone.getMessage());
            assertTrue(took < bound + SLACK_MILLIS, took + " ms");
            assertTrue(cpuMillis < MOST_CPU_PER_WAIT * took, cpuMillis + " ms of CPU in " + took);
            assertEquals(SerialPortException.Kind.DEVICE_GONE, assertThrows(
                    SerialPortException.class, () -> cut.write(new byte[1])).kind());
            network.close();
            network = null;
            linkCut(false);
        }
    }

    private static String run(String... command) throws Exception {
        final Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        process.getOutputStream().close();
        final String said = new String(process.getInputStream().readAllBytes(), "UTF-8");
        process.waitFor();
        return said;
    }

    /** Drops whatever crosses the link's bridges, or lets it through again. */
    private static void linkCut(boolean cut) throws Exception {
        final Process nft = new ProcessBuilder("ip", "netns", "exec", WIRE, NFT, "-f", "-")
                .redirectErrorStream(true).start();
        nft.getOutputStream().write((cut ? "table bridge cut {\n"
                + "  chain forward { type filter hook forward priority -10; drop; }\n"
                + "}\n" : "delete table bridge cut\n").getBytes("US-ASCII"));
        nft.getOutputStream().close();
        final String said = new String(nft.getInputStream().readAllBytes(), "UTF-8");
        assertEquals(0, nft.waitFor(), "nft: " + said);
    }

    /** A port just closed may still be ser2net's for a moment, busy until it sees the close. */
    private static SerialPort openNetwork() throws Exception {
        for (int attempt = 1; ; attempt++) {
            try {
                return SerialPort.open(URL);
            } catch (SerialPortException e) {
                if (e.kind() != SerialPortException.Kind.PORT_BUSY || attempt == OPEN_ATTEMPTS) {
                    throw e;
                }
                Thread.sleep(250);
            }
        }
    }

    private static long processCpuNanos() {
        return ((com.sun.management.OperatingSystemMXBean)
                ManagementFactory.getOperatingSystemMXBean()).getProcessCpuTime();
    }

    private static long millisSince(long start) {
        return (System.nanoTime() - start) / 1000000;
    }

    private static void report(String what) {
        System.out.println("slow_link: " + what);
    }
}
