package quelmar.io;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Locale;

/**
 * Debian's ser2net serving one device over RFC 2217 on a loopback port, in the foreground, from a
 * configuration written into the test's folder; stopped at close, or killed to drop the
 * connection.
 */
final class Ser2net extends PortServer {
    private static final String SER2NET = System.getProperty("serovix.ser2net", "ser2net");
    private static final Duration START_LIMIT = Duration.ofSeconds(10);
    private static final long LOOK_MILLIS = 20;
    /** The state of a listening socket in /proc/net/tcp. */
    private static final String LISTENING = "0A";

    private Ser2net(int port, Process process, Path log) {
        super(port, process, log);
    }

    /** Serves device over plain RFC 2217. */
    static Ser2net serve(Path folder, String device) throws IOException, InterruptedException {
        return start(folder, device, "telnet(rfc2217),tcp");
    }

    /** Serves device over RFC 2217 inside TLS, with this key and certificate. */
    static Ser2net serveTls(Path folder, String device, Path key, Path certificate)
            throws IOException, InterruptedException {
        return start(folder, device,
                "telnet(rfc2217),ssl(key=" + key + ",cert=" + certificate + "),tcp");
    }

    @Override
    String url() {
        return url(false);
    }

    /** "rfc2217://127.0.0.1:port", or with the TLS scheme. */
    String url(boolean tls) {
        return (tls ? "rfc2217s" : "rfc2217") + "://127.0.0.1:" + port;
    }

    private static Ser2net start(Path folder, String device, String accepter)
            throws IOException, InterruptedException {
        final int port = freePort();
        Files.createDirectories(folder);
        final Path config = folder.resolve("ser2net.yaml");
        Files.writeString(config, "connection: &serovix\n"
                + "  accepter: " + accepter + ",127.0.0.1," + port + "\n"
                + "  connector: serialdev," + device + ",115200n81,local\n",
                StandardCharsets.UTF_8);
        final Path log = folder.resolve("ser2net.log");
        final Process process;
        try {
            process = new ProcessBuilder(SER2NET, "-n", "-d", "-c", config.toString())
                    .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                    .redirectErrorStream(true)
                    .redirectOutput(log.toFile())
                    .start();
        } catch (IOException e) {
            throw new IllegalStateException("ser2net could not be started; these tests need it "
                    + "(Debian package ser2net): " + e.getMessage(), e);
        }
        final Ser2net server = new Ser2net(port, process, log);
        try {
            server.awaitListening();
        } catch (Throwable t) {
            server.kill();
            throw t;
        }
        return server;
    }

    /** Waits until the port listens, seen in the kernel's table, without connecting to it. */
    private void awaitListening() throws IOException, InterruptedException {
        final String local = String.format(Locale.ROOT, "0100007F:%04X", port);
        final long deadline = System.nanoTime() + START_LIMIT.toNanos();
        while (true) {
            for (String line : Files.readAllLines(Path.of("/proc/net/tcp"))) {
                final String[] fields = line.trim().split("\\s+");
                if (fields.length > 3 && fields[1].equals(local) && fields[3].equals(LISTENING)) {
                    return;
                }
            }
            if (!process.isAlive() || System.nanoTime() > deadline) {
                throw new IllegalStateException("ser2net does not listen on " + port + ": "
                        + log());
            }
            Thread.sleep(LOOK_MILLIS);
        }
    }
}
