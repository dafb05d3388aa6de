package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The serovix command's XMODEM-1K and YMODEM against lrzsz over the two joined 16550s at 115200,
 * each way: the file arrives exact (over XMODEM, then the last block's SUB filling).
 */
class Uart16550ModemTransferTest {
    private static final String TOOL_JAR = System.getProperty("serovix.drivers.tooljar");
    private static final String RATE = "115200";
    // Over a block's worth past 32 KiB: a short last block, and the block number past 32.
    private static final int LENGTH = 32 * 1024 + 3;
    private static final long LIMIT_SECONDS = 100;

    @TempDir
    Path folder;

    /** The serovix command in a JVM like this one, on the guest's ports. */
    private static List<String> serovix(String... arguments) {
        final List<String> command = new ArrayList<>(List.of(
                Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-XX:TieredStopAtLevel=1",
                "-Djava.library.path=" + System.getProperty("java.library.path"), "-jar", TOOL_JAR));
        command.addAll(Arrays.asList(arguments));
        command.addAll(List.of("--settings", RATE + " 8N1"));
        return command;
    }

    /**
     * An lrzsz program on `port` as its standard input and output, at the pair's rate. lrzsz
     * makes its line raw but keeps the rest of what the checks before left.
     */
    private static List<String> lrzsz(String port, String program) {
        return List.of("sh", "-c", "exec " + program + " <" + port + " >" + port);
    }

    /**
     * Both ports as a fresh boot has them, then raw at the pair's rate. The 8250 driver drops its
     * receive FIFO's trigger to 1 byte for a rate under 2400 (the line-settings checks go down to
     * 300) and keeps it there after, and at 1 byte the emulated pair loses bytes at 115200 with
     * no overrun counted: the 16550A's 8 again.
     */
    private static void resetPair() throws Exception {
        for (String port : List.of(Guest.PAIR_A, Guest.PAIR_B)) {
            final Path trigger = Path.of("/sys/class/tty", Path.of(port).getFileName().toString(), "rx_trig_bytes");
            if (Files.exists(trigger)) Files.writeString(trigger, "8");
            Guest.run("stty", "-F", port, "sane");
            Guest.run("stty", "-F", port, RATE, "raw", "-echo", "cs8", "-parenb", "-cstopb", "-crtscts", "clocal");
        }
    }

    private static Process start(List<String> command, Path in) throws Exception {
        return new ProcessBuilder(command).directory(in.toFile()).redirectErrorStream(true)
                .redirectOutput(in.resolve(".output-" + command.hashCode()).toFile()).start();
    }

    private static void awaitWell(Process process, List<String> command, Path in) throws Exception {
        final boolean ended = process.waitFor(LIMIT_SECONDS, TimeUnit.SECONDS);
        if (!ended) process.destroyForcibly();
        // The UARTs' own counts (overruns, framing errors, breaks) tell a line fault from a protocol's.
        final String said = Files.readString(in.resolve(".output-" + command.hashCode()))
                + "\n" + Files.readString(Path.of("/proc/tty/driver/serial")) + lineState(Guest.PAIR_A)
                + lineState(Guest.PAIR_B);
        assertTrue(ended, command + " did not end within " + LIMIT_SECONDS + " s: " + said);
        assertEquals(0, process.exitValue(), command + ": " + said);
    }

    private static String lineState(String port) throws Exception {
        final Path sysfs = Path.of("/sys/class/tty", Path.of(port).getFileName().toString());
        final StringBuilder state = new StringBuilder("\n" + port + ": " + Guest.run("stty", "-F", port, "-a"));
        for (String attribute : List.of("flags", "custom_divisor", "uartclk", "xmit_fifo_size", "rx_trig_bytes")) {
            final Path file = sysfs.resolve(attribute);
            if (Files.exists(file)) state.append(attribute).append('=').append(Files.readString(file).trim()).append(' ');
        }
        return state.toString();
    }

    @ParameterizedTest(name = "{0} -> {1}")
    @CsvSource({
        "serovix --xmodem-1k, rx,               true",
        "sx -k,               serovix --xmodem, true",
        "serovix --ymodem,    rb,               false",
        "sb,                  serovix --ymodem, false",
    })
    void aFileCrossesTheJoinedUartsExact(String sender, String receiver, boolean xmodem) throws Exception {
        final Path from = Files.createDirectories(folder.resolve("from"));
        final Path to = Files.createDirectories(folder.resolve("to"));
        final byte[] data = new byte[LENGTH];
        new Random(LENGTH).nextBytes(data);
        Files.write(from.resolve("file"), data);
        final List<String> sending = sender.startsWith("serovix")
                ? serovix("send", Guest.PAIR_A, "file", sender.split(" ")[1])
                : lrzsz(Guest.PAIR_A, sender + " file");
        final List<String> receiving = receiver.startsWith("serovix")
                ? serovix("recv", Guest.PAIR_B, xmodem ? "file" : ".", receiver.split(" ")[1])
                : lrzsz(Guest.PAIR_B, receiver + (xmodem ? " file" : ""));
        resetPair();
        // The sender waits for the receiver's request.
        final Process sendingProcess = start(sending, from);
        final Process receivingProcess = start(receiving, to);
        awaitWell(receivingProcess, receiving, to);
        awaitWell(sendingProcess, sending, from);
        final byte[] received = Files.readAllBytes(to.resolve("file"));
        assertArrayEquals(data, Arrays.copyOf(received, LENGTH));
        if (xmodem) {
            assertTrue(received.length % 128 == 0 && received.length - LENGTH < 128, "filled up to " + received.length);
            for (int i = LENGTH; i < received.length; i++) assertEquals(0x1A, received[i], "filling");
        } else {
            assertEquals(LENGTH, received.length);
        }
        assertEquals(List.of(), Arrays.asList(to.toFile().list((dir, name) -> name.endsWith(".part"))));
    }
}
