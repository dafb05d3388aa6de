package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * What the machine around the guest does for a check (guest.py on the host): unplug and re-plug
 * the FTDI adapter through QMP, send raw bytes into the telnet-fed UART. A request is a file in
 * requests/ of the results share, its answer the same name in replies/.
 */
final class Host {
    /** Telnet's "interpret as command" and BREAK: a received break in the UART. */
    static final byte[] TELNET_BREAK = {(byte) 255, (byte) 243};

    private static final Path RESULTS = Paths.get(System.getProperty("serovix.drivers.results"));
    private static final long ANSWER_LIMIT_MILLIS = 60_000;
    private static final AtomicInteger sequence = new AtomicInteger();

    private Host() {}

    /** Unplugs the FTDI adapter; returns once QEMU has deleted the device. */
    static void unplugFtdi() throws Exception {
        ask("unplug-ftdi", new byte[0]);
    }

    static void plugFtdi() throws Exception {
        ask("plug-ftdi", new byte[0]);
    }

    /** Bytes for QEMU's telnet server behind {@link Guest#TELNET_UART}, sent as they are. */
    static void sendToTelnetUart(byte[] bytes) throws Exception {
        ask("send-to-telnet-uart", bytes);
    }

    private static void ask(String action, byte[] payload) throws Exception {
        final String name = String.format("%04d-%s", sequence.incrementAndGet(), action);
        Files.write(RESULTS.resolve("requests").resolve(name), payload);
        Files.write(RESULTS.resolve("requests").resolve(name + ".ready"), new byte[0]);
        final Path reply = RESULTS.resolve("replies").resolve(name);
        final long deadline = System.nanoTime() + ANSWER_LIMIT_MILLIS * 1_000_000;
        while (!Files.exists(reply)) {
            if (System.nanoTime() > deadline) fail("the host did not answer " + name);
            Thread.sleep(20);
        }
        assertEquals("ok", read(reply), name);
    }

    private static String read(Path file) throws IOException {
        return new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
    }
}
