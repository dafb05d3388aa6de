package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Random;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * A device that takes 960 bytes a second behind ser2net (slow_device.sh). Once the buffers on
 * the way are full, TCP moves only when the server's make room, many seconds apart: drain()
 * and the tool's send wait for the device all the same, and every byte arrives. A link cut
 * while the device takes nothing still ends the wait. The link is cut last.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class SlowDeviceTest {
    private static final String URL = System.getProperty("serovix.slowDevice.url");
    private static final String DEVICE = System.getProperty("serovix.slowDevice.device");
    private static final String TOOL = System.getProperty("serovix.slowDevice.tool");
    private static final String WORK = System.getProperty("serovix.slowDevice.work");
    private static final String NFT = System.getProperty("serovix.slowDevice.nft", "nft");
    private static final String SERVER = java.net.URI.create(URL).getHost();
    /** 9600 baud, 10 bits a byte. */
    private static final int BYTES_PER_SECOND = 960;
    /**
     * More than the buffers on the way hold (about 60 KiB: the pty, ser2net, TCP), by more than a
     * few seconds of the device's.
     */
    private static final int SIZE = Integer.getInteger("serovix.slowDevice.bytes", 88 * 1024);
    /** The device's time for all of it, and more: a bound that catches a hang. */
    private static final long LIMIT_SECONDS = 2 * SIZE / BYTES_PER_SECOND + 30;

    /**
     * The probes of a window shut for a second back off from a fraction of a second: 5 of them
     * unanswered take about 13 s; TCP's own limit, without the count, many minutes.
     */
    private static final long CUT_LIMIT_SECONDS = 90;

    private SerialPort network;
    private SerialPort device;

    @BeforeEach
    void open() throws Exception {
        device = SerialPort.open(DEVICE);
        device.setTimeouts(Timeouts.totalMillis(100));
    }

    @AfterEach
    void close() {
        if (network != null) network.close();
        if (device != null) device.close();
    }

    @Test
    @Order(1)
    void drainWaitsForTheDevice() throws Exception {
        network = SerialPort.open(URL);
        network.configure(LineSettings.parse("9600 8N1"));
        final byte[] data = randomBytes(9600);
        final PacedReader reader = new PacedReader(device, data.length);
        final long start = System.nanoTime();
        network.write(data);
        final long written = millisSince(start);
        network.drain();
        final long drained = millisSince(start);
        final int taken = reader.taken();
        reader.hurry();
        report("write returned after " + written + " ms, drain after " + drained + " ms, when the"
                + " device had taken " + taken + " bytes (" + taken * 1000L / Math.max(1, drained)
                + " B/s)");
        assertArrayEquals(data, reader.all());
    }

    @Test
    @Order(2)
    void theToolsSendFinishes() throws Exception {
        final byte[] data = randomBytes(1200);
        final Path file = Files.write(Path.of(WORK, "sent"), data);
        final PacedReader reader = new PacedReader(device, data.length);
        final long start = System.nanoTime();
        final Process send = new ProcessBuilder(TOOL, "send", URL, file.toString())
                .redirectErrorStream(true).redirectOutput(Path.of(WORK, "send.log").toFile())
                .start();
        final boolean ended = send.waitFor(LIMIT_SECONDS, TimeUnit.SECONDS);
        final long took = millisSince(start);
        final int taken = reader.taken();
        reader.hurry();
        final String said = Files.readString(Path.of(WORK, "send.log"), StandardCharsets.UTF_8);
        if (!ended) send.destroyForcibly();
        assertEquals(0, ended ? send.exitValue() : -1, "serovix send: " + said);
        report("serovix send ended after " + took + " ms, when the device had taken " + taken
                + " bytes (" + taken * 1000L / Math.max(1, took) + " B/s)");
        assertArrayEquals(data, reader.all());
    }

    /**
     * With the server's window shut, the kernel probes it instead of retransmitting; the probes
     * that go unanswered once the link is cut end the drain as DEVICE_GONE.
     */
    @Test
    @Order(3)
    void aLinkCutWhileTheDeviceTakesNothingEndsTheDrain() throws Exception {
        network = SerialPort.open(URL);
        network.write(randomBytes(1));
        // The device reads nothing: the buffers on the way fill, and the window shuts.
        Thread.sleep(1000);
        ServerCut.dropWhatItSends(NFT, SERVER, true);
        try {
            final long start = System.nanoTime();
            final SerialPortException gone = CompletableFuture.supplyAsync(
                    () -> assertThrows(SerialPortException.class, network::drain))
                    .get(CUT_LIMIT_SECONDS, TimeUnit.SECONDS);
            report("the link cut while the device took nothing showed as " + gone.kind()
                    + " after " + millisSince(start) + " ms: " + gone.getMessage());
            assertEquals(SerialPortException.Kind.DEVICE_GONE, gone.kind(), gone.getMessage());
        } finally {
            ServerCut.dropWhatItSends(NFT, SERVER, false);
        }
    }

    private static byte[] randomBytes(long seed) {
        final byte[] data = new byte[SIZE];
        new Random(seed).nextBytes(data);
        return data;
    }

    /** Reads the device at its pace, on a thread of its own, until told to hurry. */
    private static final class PacedReader {
        private final ByteArrayOutputStream read = new ByteArrayOutputStream();
        private final CompletableFuture<byte[]> done;
        private volatile boolean hurry;

        PacedReader(SerialPort device, int count) {
            done = CompletableFuture.supplyAsync(() -> {
                final long start = System.nanoTime();
                final byte[] buffer = new byte[4096];
                try {
                    while (taken() < count) {
                        final long due = hurry ? count
                                : millisSince(start) * BYTES_PER_SECOND / 1000;
                        final int most = (int) Math.min(buffer.length, due - taken());
                        if (most <= 0) {
                            Thread.sleep(20);
                            continue;
                        }
                        final int n = device.read(buffer, 0, most);
                        synchronized (read) {
                            read.write(buffer, 0, n);
                        }
                    }
                } catch (Exception e) {
                    throw new RuntimeException(e);
                }
                synchronized (read) {
                    return read.toByteArray();
                }
            });
        }

        int taken() {
            synchronized (read) {
                return read.size();
            }
        }

        void hurry() {
            hurry = true;
        }

        byte[] all() throws Exception {
            return done.get(LIMIT_SECONDS, TimeUnit.SECONDS);
        }
    }

    private static long millisSince(long start) {
        return (System.nanoTime() - start) / 1000000;
    }

    private static void report(String what) {
        System.out.println("slow_device: " + what);
    }
}
