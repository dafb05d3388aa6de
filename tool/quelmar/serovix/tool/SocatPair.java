package quelmar.serovix.tool;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

/**
 * A virtual null-modem cable: socat joins two pseudo-terminals, named by links in a folder of
 * our own that only this user can enter, and everything goes when the pair is closed, or when
 * the JVM ends without closing it (Ctrl-C, a kill): a shutdown hook is in place before
 * socat starts.
 */
final class SocatPair implements AutoCloseable {
    private static final long START_MILLIS = 10_000;
    private static final long POLL_MILLIS = 50;

    private final Thread cleanUp = new Thread(this::release, "serovix-demo-clean-up");
    // Guarded by this: made by launch() unless release() came first.
    private Path folder;
    private Process socat;
    private boolean released;

    private SocatPair() {}

    static SocatPair start() throws IOException, InterruptedException {
        final SocatPair pair = new SocatPair();
        // In place before socat runs, so that however the JVM ends from here on, socat and the
        // folder go with it.
        Runtime.getRuntime().addShutdownHook(pair.cleanUp);
        try {
            pair.launch();
            pair.awaitLinks();
        } catch (IOException | InterruptedException | RuntimeException e) {
            pair.close();
            throw e;
        }
        return pair;
    }

    private synchronized void launch() throws IOException {
        if (released) throw new IOException("the demo is ending");
        // A fresh folder of mode 700, so no other user can put a link of their own in its place.
        folder = Files.createTempDirectory("serovix-demo-");
        try {
            socat = new ProcessBuilder("socat", "-d", "-d",
                    "pty,raw,echo=0,link=" + a(),
                    "pty,raw,echo=0,link=" + b())
                    .redirectInput(ProcessBuilder.Redirect.from(new java.io.File("/dev/null")))
                    .redirectErrorStream(true)
                    .redirectOutput(folder.resolve("socat.log").toFile())
                    .start();
        } catch (IOException e) {
            throw new IOException("socat could not be started (install the Debian package socat): "
                    + e.getMessage(), e);
        }
    }

    private void awaitLinks() throws IOException, InterruptedException {
        final long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(START_MILLIS);
        while (!(Files.exists(a()) && Files.exists(b()))) {
            if (!socat.isAlive() || System.nanoTime() > deadline) {
                throw new IOException("socat made no pseudo-terminal pair: "
                        + Files.readString(folder.resolve("socat.log")).trim());
            }
            Thread.sleep(POLL_MILLIS);
        }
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
    public void close() {
        try {
            Runtime.getRuntime().removeShutdownHook(cleanUp);
        } catch (IllegalStateException e) {
            // The JVM is shutting down: the hook releases the pair, now or already.
        }
        release();
    }

    private synchronized void release() {
        if (released) return;
        released = true;
        if (socat != null) {
            socat.destroy();
            try {
                if (!socat.waitFor(5, TimeUnit.SECONDS)) socat.destroyForcibly().waitFor();
            } catch (InterruptedException e) {
                socat.destroyForcibly();
                Thread.currentThread().interrupt();
            }
        }
        if (folder != null) deleteAll(folder);
    }

    private static void deleteAll(Path folder) {
        try (Stream<Path> paths = Files.walk(folder)) {
            paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
        } catch (IOException e) {
            // Gone already, or never made.
        }
    }
}
