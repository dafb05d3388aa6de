package quelmar.serovix.tool;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

/**
 * A virtual null-modem cable: socat joins two pseudo-terminals, named by links in a folder of
 * our own that only this user can enter, and everything goes when the pair is closed.
 */
final class SocatPair implements AutoCloseable {
    private static final long START_MILLIS = 10_000;
    private static final long POLL_MILLIS = 50;

    private final Path folder;
    private final Process socat;

    private SocatPair(Path folder, Process socat) {
        this.folder = folder;
        this.socat = socat;
    }

    static SocatPair start() throws IOException, InterruptedException {
        // A fresh folder of mode 700, so no other user can put a link of their own in its place.
        final Path folder = Files.createTempDirectory("serovix-demo-");
        final Process socat;
        try {
            socat = new ProcessBuilder("socat", "-d", "-d",
                    "pty,raw,echo=0,link=" + folder.resolve("a"),
                    "pty,raw,echo=0,link=" + folder.resolve("b"))
                    .redirectInput(ProcessBuilder.Redirect.from(new java.io.File("/dev/null")))
                    .redirectErrorStream(true)
                    .redirectOutput(folder.resolve("socat.log").toFile())
                    .start();
        } catch (IOException e) {
            deleteAll(folder);
            throw new IOException("socat could not be started (install the Debian package socat): "
                    + e.getMessage(), e);
        }
        final SocatPair pair = new SocatPair(folder, socat);
        final long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(START_MILLIS);
        while (!(Files.exists(pair.a()) && Files.exists(pair.b()))) {
            if (!socat.isAlive() || System.nanoTime() > deadline) {
                final String log = Files.readString(folder.resolve("socat.log")).trim();
                pair.close();
                throw new IOException("socat made no pseudo-terminal pair: " + log);
            }
            Thread.sleep(POLL_MILLIS);
        }
        return pair;
    }

    Path a() {
        return folder.resolve("a");
    }

    Path b() {
        return folder.resolve("b");
    }

    /** A name in our own folder, so that it can name no port. */
    Path missing() {
        return folder.resolve("no-such-port");
    }

    @Override
    public synchronized void close() {
        socat.destroy();
        try {
            if (!socat.waitFor(5, TimeUnit.SECONDS)) socat.destroyForcibly().waitFor();
        } catch (InterruptedException e) {
            socat.destroyForcibly();
            Thread.currentThread().interrupt();
        }
        deleteAll(folder);
    }

    private static void deleteAll(Path folder) {
        try (Stream<Path> paths = Files.walk(folder)) {
            paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
        } catch (IOException e) {
            // Gone already, or never made.
        }
    }
}
