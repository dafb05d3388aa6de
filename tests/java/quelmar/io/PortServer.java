package quelmar.io;

import java.io.IOException;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.concurrent.CompletionException;
import java.util.concurrent.TimeUnit;

/**
 * A port server the tests start on a loopback port, serving one device over RFC 2217: a process
 * of its own, whose errors go to a log in the test's folder.
 */
abstract class PortServer implements AutoCloseable {
    private static final Duration STOP_LIMIT = Duration.ofSeconds(10);

    final int port;
    final Process process;
    private final Path log;

    PortServer(int port, Process process, Path log) {
        this.port = port;
        this.process = process;
        this.log = log;
    }

    /** "rfc2217://127.0.0.1:port". */
    String url() {
        return "rfc2217://127.0.0.1:" + port;
    }

    /** Kills it at once: the connection drops without a goodbye, as when a server dies. */
    void kill() {
        process.destroyForcibly();
        awaitExit();
    }

    @Override
    public void close() {
        process.destroy();
        awaitExit();
    }

    String log() throws IOException {
        return Files.readString(log);
    }

    private void awaitExit() {
        try {
            process.onExit().orTimeout(STOP_LIMIT.toMillis(), TimeUnit.MILLISECONDS).join();
        } catch (CompletionException stillRunning) {
            process.destroyForcibly();
            process.onExit().join();
        }
    }

    static int freePort() throws IOException {
        try (ServerSocket probe = new ServerSocket(0)) {
            return probe.getLocalPort();
        }
    }
}
