package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.concurrent.CompletableFuture;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/**
 * Two network ports that share a local port, to two servers on the same port (shared_port.sh):
 * the link to one is cut while bytes wait for its acknowledgement. That port is found gone within
 * the retransmissions' bound; the other, whose row in the kernel's table differs only in the
 * server's address, keeps working all along.
 */
class SharedLocalPortTest {
    private static final String WORK = System.getProperty("serovix.sharedPort.work");
    private static final String NFT = System.getProperty("serovix.sharedPort.nft", "nft");
    private static final String HEALTHY = "127.0.0.2";
    private static final String CUT = "127.0.0.3";
    private static final int SERVER_PORT = 2217;
    /** 5 retransmissions on loopback take about 6 s; what a loaded machine may add, and more. */
    private static final long GONE_MILLIS = 30000;
    private static final long AFTER_MILLIS = 3000;
    private static final Pattern CONNECTION =
            Pattern.compile("^\\s*\\d+\\s+\\d+\\s+(\\S+):(\\d+)\\s+\\[?(?:::ffff:)?([\\d.]+)\\]?:(\\d+)");

    @Test
    void aCutLinkEndsItsOwnPortAndNoOther() throws Exception {
        try (SerialPort healthy = SerialPort.open(url(HEALTHY));
                SerialPort cut = SerialPort.open(url(CUT));
                SerialPort healthyDevice = SerialPort.open(WORK + "/healthy-device")) {
            final String connections = run("ss", "-Htn", "state", "established");
            assertEquals(localPort(connections, HEALTHY), localPort(connections, CUT),
                    "the two connections share a local port: " + connections);
            healthy.setTimeouts(Timeouts.firstByteOrMillis(5000));
            healthyDevice.setTimeouts(Timeouts.firstByteOrMillis(5000));
            cut.setTimeouts(Timeouts.blocking());
            final CompletableFuture<SerialPortException> read = CompletableFuture.supplyAsync(
                    () -> assertThrows(SerialPortException.class, () -> cut.read(new byte[1])));
            ServerCut.dropWhatItSends(NFT, CUT, true);
            try {
                cut.write(new byte[2000]);
                final long start = System.nanoTime();
                while (!read.isDone()) {
                    assertTrue(millisSince(start) < GONE_MILLIS, "the cut link never showed");
                    roundTrip(healthy, healthyDevice);
                    Thread.sleep(250);
                }
                final SerialPortException gone = read.get();
                report((System.getProperty("java.net.preferIPv4Stack", "false").equals("true")
                        ? "IPv4 sockets" : "IPv6 sockets") + ": the cut link showed as "
                        + gone.kind() + " after " + millisSince(start) + " ms: "
                        + gone.getMessage());
                assertEquals(SerialPortException.Kind.DEVICE_GONE, gone.kind(), gone.getMessage());
                final long after = System.nanoTime();
                while (millisSince(after) < AFTER_MILLIS) {
                    roundTrip(healthy, healthyDevice);
                    Thread.sleep(250);
                }
                assertEquals(115200, healthy.settings().baudRate(), "the healthy one answers");
            } finally {
                ServerCut.dropWhatItSends(NFT, CUT, false);
            }
        }
    }

    /** A byte each way through the healthy port. */
    private static void roundTrip(SerialPort network, SerialPort device) throws Exception {
        network.write(new byte[] {'>'});
        assertArrayEquals(new byte[] {'>'}, NetworkPortTest.readExactly(device, 1));
        device.write(new byte[] {'<'});
        assertArrayEquals(new byte[] {'<'}, NetworkPortTest.readExactly(network, 1));
    }

    /** The local port of the connection to the server at this address, from ss's lines. */
    private static int localPort(String connections, String server) {
        for (String line : connections.split("\n")) {
            final Matcher m = CONNECTION.matcher(line);
            if (m.find() && m.group(3).equals(server)
                    && Integer.parseInt(m.group(4)) == SERVER_PORT) {
                return Integer.parseInt(m.group(2));
            }
        }
        throw new AssertionError("no connection to " + server + ": " + connections);
    }

    private static String run(String... command) throws Exception {
        final Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        process.getOutputStream().close();
        final String said = new String(process.getInputStream().readAllBytes(),
                StandardCharsets.UTF_8);
        process.waitFor();
        return said;
    }

    private static String url(String address) {
        return "rfc2217://" + address + ":" + SERVER_PORT;
    }

    private static long millisSince(long start) {
        return (System.nanoTime() - start) / 1000000;
    }

    private static void report(String what) {
        System.out.println("shared_port: " + what);
    }
}
