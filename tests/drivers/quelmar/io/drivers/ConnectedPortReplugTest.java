package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.RandomAccessFile;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.nio.file.attribute.FileTime;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import quelmar.io.ConnectedPort;
import quelmar.io.ConnectionEvents;
import quelmar.io.LineSettings;
import quelmar.io.PortMatch;
import quelmar.io.SerialPortException;
import quelmar.io.Timeouts;

/**
 * The FTDI adapter unplugged and plugged back over and over under a connected port that streams
 * to the host's echo instrument: every cycle told and connected again, once under a new name
 * while an old handle keeps the first, with the settings applied again and the stream going on;
 * descriptors, threads and heap flat. {@code -Dserovix.drivers.replugCycles=200} makes it a soak.
 */
class ConnectedPortReplugTest {
    private static final int CYCLES = Integer.getInteger("serovix.drivers.replugCycles", 20);
    // The cycle in which an old handle keeps the name, so that the adapter comes back as another.
    private static final int RENUMBERED_CYCLE = Math.max(1, CYCLES / 2);
    // Not the driver's 9600, which a re-plugged adapter starts with.
    private static final LineSettings SETTINGS = LineSettings.parse("57600 8N1");
    private static final long STEP_LIMIT_SECONDS = 30;
    // After the cycles that warm up the JIT, the pools and the caches.
    private static final int BASELINE_CYCLE = 2;
    private static final int MORE_DESCRIPTORS = 2;
    private static final int MORE_THREADS = 1;
    private static final long MORE_HEAP_BYTES = 16L << 20;
    private final ConnectionEvents told = new ConnectionEvents(STEP_LIMIT_SECONDS);
    private boolean unplugged;

    @AfterEach
    void plugBackIn() throws Exception {
        if (unplugged) Host.plugFtdi();
    }

    @Test
    @Timeout(value = 1800)
    void staysConnectedOverEveryReplugUnderANewNameToo() throws Exception {
        Guest.ftdiPort();
        final ConnectedPort port = ConnectedPort.start(
                PortMatch.usb(Guest.FTDI_VENDOR, Guest.FTDI_PRODUCT).withSerialNumber(Guest.FTDI_SERIAL),
                SETTINGS, Timeouts.blocking().withWriteTimeoutMillis(5000), told, told);
        final List<Long> reconnectMillis = new ArrayList<>();
        long[] baseline = null;
        long[] last = null;
        try {
            String name = nextConnected();
            assertEchoed(port, 0);
            for (int cycle = 1; cycle <= CYCLES; cycle++) {
                final RandomAccessFile oldHandle = cycle == RENUMBERED_CYCLE ? new RandomAccessFile(name, "rw") : null;
                unplugged = true;
                Host.unplugFtdi();
                assertEquals("disconnected DEVICE_GONE", told.next(), "cycle " + cycle);
                assertEquals(SerialPortException.Kind.DEVICE_GONE,
                        assertThrows(SerialPortException.class, () -> port.write(new byte[] {1})).kind());
                Host.plugFtdi();
                unplugged = false;
                final String before = name;
                name = nextConnected();
                reconnectMillis.add(sinceTheNodeWasMade(name));
                if (oldHandle != null) {
                    assertNotEquals(before, name, "renumbered while " + before + " was held");
                    oldHandle.close();
                }
                assertEquals(SETTINGS, told.settings(), "cycle " + cycle);
                assertEchoed(port, cycle);
                // Both measured connected, after the same steps.
                if (cycle == BASELINE_CYCLE) baseline = resources();
                if (cycle == CYCLES) last = resources();
            }
            port.close();
        } finally {
            port.close();
        }
        Collections.sort(reconnectMillis);
        System.out.printf("ConnectedPortReplugTest: %d cycles; from the node appearing to connected: "
                + "median %d ms, max %d ms%n", CYCLES, reconnectMillis.get(reconnectMillis.size() / 2),
                reconnectMillis.get(reconnectMillis.size() - 1));
        if (baseline != null) assertFlat(baseline, last);
    }

    /** The name of the next connection. */
    private String nextConnected() throws InterruptedException {
        final String event = told.next();
        assertTrue(event.startsWith("connected /dev/ttyUSB"), event);
        return event.substring("connected ".length());
    }

    /** From the device node's making (its ctime on devtmpfs) to connected being told. */
    private long sinceTheNodeWasMade(String name) throws Exception {
        final FileTime made = (FileTime) Files.getAttribute(Paths.get(name), "unix:ctime");
        return Duration.between(made.toInstant(), told.connectedAt()).toMillis();
    }

    private void assertEchoed(ConnectedPort port, int cycle) throws Exception {
        final String line = String.format("cycle %4d: the quick brown fox jumps over the lazy dog%n", cycle);
        assertEquals(line.length(), port.write(line.getBytes(StandardCharsets.US_ASCII)));
        assertEquals(line, told.data(line.length()), "the echo after cycle " + cycle);
    }

    /** Open descriptors, live threads and heap in use after a collection. */
    private static long[] resources() throws InterruptedException {
        for (int i = 0; i < 3; i++) {
            System.gc();
            Thread.sleep(100);
        }
        final String[] descriptors = new File("/proc/self/fd").list();
        return new long[] {descriptors == null ? -1 : descriptors.length,
                ManagementFactory.getThreadMXBean().getThreadCount(),
                ManagementFactory.getMemoryMXBean().getHeapMemoryUsage().getUsed()};
    }

    private static void assertFlat(long[] before, long[] after) {
        System.out.printf("ConnectedPortReplugTest: after cycle %d and at the end: descriptors %d, %d; "
                + "threads %d, %d; heap %d KiB, %d KiB%n", BASELINE_CYCLE, before[0], after[0], before[1],
                after[1], before[2] >> 10, after[2] >> 10);
        assertTrue(after[0] <= before[0] + MORE_DESCRIPTORS, "descriptors " + before[0] + " -> " + after[0]);
        assertTrue(after[1] <= before[1] + MORE_THREADS, "threads " + before[1] + " -> " + after[1]);
        assertTrue(after[2] <= before[2] + MORE_HEAP_BYTES, "heap " + before[2] + " -> " + after[2]);
    }
}
