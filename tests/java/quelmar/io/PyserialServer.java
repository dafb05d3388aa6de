package quelmar.io;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CompletionException;
import java.util.concurrent.TimeUnit;

/**
 * pyserial's own RFC 2217 server side (serial.rfc2217.PortManager, Debian's python3-serial)
 * serving one device on a loopback port, through the bridge pyserial_rfc2217_server.py; its
 * errors go to a log in the test's folder.
 */
final class PyserialServer extends PortServer {
    private static final String PYTHON = System.getProperty("serovix.python3", "/usr/bin/python3");
    private static final String BRIDGE = System.getProperty("serovix.pyserialServer",
            "tests/java/pyserial_rfc2217_server.py");
    private static final Duration START_LIMIT = Duration.ofSeconds(10);

    private PyserialServer(int port, Process process, Path log) {
        super(port, process, log);
    }

    static PyserialServer serve(Path folder, String device) throws IOException {
        final int port = freePort();
        Files.createDirectories(folder);
        final Path log = folder.resolve("pyserial.log");
        final Process process;
        try {
            process = new ProcessBuilder(PYTHON, BRIDGE, device, "127.0.0.1",
                    Integer.toString(port))
                    .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                    .redirectError(log.toFile())
                    .start();
        } catch (IOException e) {
            throw new IllegalStateException("python3 could not be started; these tests need it "
                    + "with pyserial (Debian package python3-serial): " + e.getMessage(), e);
        }
        final PyserialServer server = new PyserialServer(port, process, log);
        final BufferedReader out = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
        final String first;
        try {
            first = CompletableFuture.supplyAsync(() -> readLine(out))
                    .get(START_LIMIT.toMillis(), TimeUnit.MILLISECONDS);
        } catch (Exception e) {
            server.kill();
            throw new IllegalStateException("the pyserial server did not start: "
                    + Files.readString(log), e);
        }
        if (!"listening".equals(first)) {
            server.kill();
            throw new IllegalStateException("the pyserial server did not start (it needs Debian's "
                    + "python3-serial): " + Files.readString(log));
        }
        return server;
    }

    private static String readLine(BufferedReader out) {
        try {
            return out.readLine();
        } catch (IOException e) {
            throw new CompletionException(e);
        }
    }
}
