package quelmar.io;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Locale;

/**
 * A 1-byte round trip and bulk throughput through a local port and through a network port served
 * by ser2net and by {@code serovix serve}, each on its own socat pair whose far end echoes or
 * drains, through the same client. Run by hand for the figures; {@code --quick} makes a short run
 * that only shows it still works.
 */
public final class NetworkBench {
    private static final int BULK_CHUNK = 64 * 1024;
    private static final Timeouts WAITING = Timeouts.firstByteOrMillis(10000);

    private NetworkBench() {}

    public static void main(String[] args) throws Exception {
        final boolean quick = Arrays.asList(args).contains("--quick");
        final int roundTrips = quick ? 20 : 2000;
        final int bulkBytes = quick ? 256 * 1024 : 32 * 1024 * 1024;
        System.out.printf(Locale.ROOT, "%-32s %16s %16s%n", "", "round trip (us)", "MiB/s");
        try (SocatPair pty = SocatPair.start()) {
            try (SerialPort near = SerialPort.open(pty.a); SerialPort far = SerialPort.open(pty.b)) {
                report("local port (socat pty pair)", near, far, roundTrips, bulkBytes);
            }
        }
        final Path folder = Files.createTempDirectory("serovix-bench");
        try {
            try (SocatPair pty = SocatPair.start(); Ser2net ser2net = Ser2net.serve(folder, pty.a)) {
                reportServed("network port (ser2net, RFC 2217)", ser2net, pty, roundTrips, bulkBytes);
            }
            try (SocatPair pty = SocatPair.start();
                    SerovixServe serve = SerovixServe.serve(folder, pty.a)) {
                reportServed("network port (serovix serve)", serve, pty, roundTrips, bulkBytes);
            }
        } finally {
            for (String name : new String[] {"ser2net.yaml", "ser2net.log", "serve.log"}) {
                Files.deleteIfExists(folder.resolve(name));
            }
            Files.deleteIfExists(folder);
        }
    }

    private static void reportServed(String what, PortServer server, SocatPair pty,
            int roundTrips, int bulkBytes) throws Exception {
        try (SerialPort near = SerialPort.open(server.url()); SerialPort far = SerialPort.open(pty.b)) {
            report(what, near, far, roundTrips, bulkBytes);
        }
    }

    private static void report(String what, SerialPort near, SerialPort far, int roundTrips,
            int bulkBytes) throws Exception {
        near.setTimeouts(WAITING);
        far.setTimeouts(WAITING);
        final double micros = roundTripMicros(near, far, roundTrips);
        final double mibPerSecond = throughput(near, far, bulkBytes);
        System.out.printf(Locale.ROOT, "%-32s %16.1f %16.1f%n", what, micros, mibPerSecond);
    }

    /** The median of round trips of one byte, echoed by the far end. */
    private static double roundTripMicros(SerialPort near, SerialPort far, int count)
            throws Exception {
        final Thread echo = new Thread(() -> {
            final byte[] one = new byte[1];
            try {
                for (int i = 0; i < count; i++) {
                    if (far.read(one) != 1) throw new IllegalStateException("no byte to echo");
                    far.write(one);
                }
            } catch (SerialPortException e) {
                throw new IllegalStateException(e);
            }
        }, "echo");
        echo.start();
        final long[] nanos = new long[count];
        final byte[] one = {0x55};
        for (int i = 0; i < count; i++) {
            final long start = System.nanoTime();
            near.write(one);
            if (near.read(one) != 1) throw new IllegalStateException("no echo of round trip " + i);
            nanos[i] = System.nanoTime() - start;
        }
        echo.join();
        Arrays.sort(nanos);
        return nanos[count / 2] / 1000.0;
    }

    /** Bytes written at the near end until the far end has read them all. */
    private static double throughput(SerialPort near, SerialPort far, int total) throws Exception {
        final long[] drained = new long[1];
        final Thread drain = new Thread(() -> {
            final byte[] buffer = new byte[BULK_CHUNK];
            long got = 0;
            try {
                while (got < total) {
                    final int n = far.read(buffer);
                    if (n == 0) throw new IllegalStateException("only " + got + " bytes came");
                    got += n;
                }
            } catch (SerialPortException e) {
                throw new IllegalStateException(e);
            }
            drained[0] = System.nanoTime();
        }, "drain");
        final byte[] chunk = new byte[BULK_CHUNK];
        for (int i = 0; i < chunk.length; i++) chunk[i] = (byte) i;
        drain.start();
        final long start = System.nanoTime();
        for (int sent = 0; sent < total; sent += chunk.length) {
            near.write(chunk, 0, Math.min(chunk.length, total - sent));
        }
        drain.join();
        if (drained[0] == 0) throw new IllegalStateException("the far end did not read it all");
        return total / (1024.0 * 1024.0) / ((drained[0] - start) / 1e9);
    }
}
