package quelmar.bench;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Two pseudo-terminals joined by socat, with the C far end serving one of them, so that every
 * contender meets the same far end. The near end is the one the contenders open.
 */
final class PortPair implements AutoCloseable {
    private static final long APPEAR_LIMIT_NANOS = 10_000_000_000L;

    final String near;
    private final Path folder;
    private final Process socat;
    private final Process farEnd;

    private PortPair(Path folder, Process socat, Process farEnd) {
        this.folder = folder;
        this.near = folder.resolve("near").toString();
        this.socat = socat;
        this.farEnd = farEnd;
    }

    /** A new pair; `farEndMode` is echo, drain, source, or null for no far end at all. */
    static PortPair start(String farEndProgram, String farEndMode) throws IOException, InterruptedException {
        final Path folder = Files.createTempDirectory("serovix-bench");
        final Process socat = new ProcessBuilder("socat",
                "pty,raw,echo=0,link=" + folder.resolve("near"),
                "pty,raw,echo=0,link=" + folder.resolve("far"))
                .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                .redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .redirectError(ProcessBuilder.Redirect.INHERIT)
                .start();
        awaitLink(folder.resolve("near"), socat);
        awaitLink(folder.resolve("far"), socat);
        Process farEnd = null;
        if (farEndMode != null) {
            farEnd = new ProcessBuilder(farEndProgram, farEndMode, folder.resolve("far").toString())
                    .redirectError(ProcessBuilder.Redirect.INHERIT)
                    .start();
            final BufferedReader said = new BufferedReader(
                    new InputStreamReader(farEnd.getInputStream(), StandardCharsets.US_ASCII));
            if (!"ready".equals(said.readLine())) throw new IOException("the far end did not start");
        }
        return new PortPair(folder, socat, farEnd);
    }

    private static void awaitLink(Path link, Process socat) throws IOException, InterruptedException {
        final long start = System.nanoTime();
        while (!Files.exists(link)) {
            if (!socat.isAlive() || System.nanoTime() - start > APPEAR_LIMIT_NANOS) {
                throw new IOException("socat did not make " + link);
            }
            Thread.sleep(2);
        }
    }

    @Override
    public void close() throws IOException {
        if (farEnd != null) stop(farEnd);
        stop(socat);
        Files.deleteIfExists(folder);
    }

    private static void stop(Process process) {
        process.destroy();
        process.onExit().join();
    }
}
