package quelmar.io;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;

/**
 * A far end written in Python by others' rules (Debian's python3, with pymodbus where asked): one
 * of the scripts beside these tests, on a device, which prints "ready" once it serves; its errors
 * go to a log.
 */
final class PythonPeer implements AutoCloseable {
    private static final String PYTHON = System.getProperty("serovix.python3", "/usr/bin/python3");
    private static final Path SCRIPTS = Path.of(System.getProperty("serovix.tests", "tests/java"));
    private static final Duration START_LIMIT = Duration.ofSeconds(20);
    private static final Duration STOP_LIMIT = Duration.ofSeconds(10);

    private final Process process;
    private final BufferedReader out;
    private final Path log;

    private PythonPeer(Process process, Path log) {
        this.process = process;
        this.log = log;
        this.out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
    }

    /** Starts the script with these arguments and waits until it says "ready". */
    static PythonPeer start(String script, String... arguments) throws Exception {
        final Path log = Files.createTempFile("serovix-" + script, ".log");
        final List<String> command = new ArrayList<>(List.of(PYTHON, SCRIPTS.resolve(script).toString()));
        command.addAll(List.of(arguments));
        final Process process = new ProcessBuilder(command)
                .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                .redirectError(log.toFile())
                .start();
        final PythonPeer peer = new PythonPeer(process, log);
        final String first;
        try {
            first = CompletableFuture.supplyAsync(peer::line).get(START_LIMIT.toMillis(), TimeUnit.MILLISECONDS);
        } catch (Exception e) {
            throw peer.notStarted(script, null, e);
        }
        if (!"ready".equals(first)) throw peer.notStarted(script, first, null);
        return peer;
    }

    /** Why it did not start, with what it said on standard error; it is ended. */
    private IllegalStateException notStarted(String script, String said, Exception cause) throws IOException {
        final String errors = log();
        close();
        return new IllegalStateException(script + " did not start: " + said + " " + errors, cause);
    }

    /** The next line it prints; null once it has ended. */
    String line() {
        try {
            return out.readLine();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    String log() throws IOException {
        return Files.readString(log);
    }

    @Override
    public void close() throws IOException {
        process.destroy();
        try {
            if (!process.waitFor(STOP_LIMIT.toMillis(), TimeUnit.MILLISECONDS)) process.destroyForcibly().waitFor();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        Files.deleteIfExists(log);
    }
}
