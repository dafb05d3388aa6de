package quelmar.io;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Set;
import java.util.concurrent.CompletionException;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.TimeUnit;

/**
 * Two pseudo-terminals joined by socat: what is written to one end is read at the other. socat
 * holds about 36 KiB in between and relays on its own time, so a byte written is not readable at
 * once: readers wait with read timeouts.
 */
final class SocatPair implements AutoCloseable {
    private static final String SOCAT = System.getProperty("serovix.socat", "socat");
    private static final Duration START_LIMIT = Duration.ofSeconds(10);
    private static final Duration STOP_LIMIT = Duration.ofSeconds(10);
    private static final long LOOK_MILLIS = 10;
    // socat outlives the JVM when a test that hung never got to stop it: stopped at exit.
    private static final Set<Process> RUNNING = ConcurrentHashMap.newKeySet();

    static {
        Runtime.getRuntime().addShutdownHook(
                new Thread(() -> RUNNING.forEach(Process::destroyForcibly)));
    }

    /** The device names of the two ends. */
    final String a;
    final String b;
    private final Path folder;
    private final Path log;
    private final Process socat;

    private SocatPair(Path folder, Process socat) {
        this.folder = folder;
        this.socat = socat;
        this.a = folder.resolve("a").toString();
        this.b = folder.resolve("b").toString();
        this.log = folder.resolve("socat.log");
    }

    static SocatPair start() throws IOException, InterruptedException {
        final Path folder = Files.createTempDirectory("serovix-pty");
        final Path log = folder.resolve("socat.log");
        final Process socat;
        try {
            socat = new ProcessBuilder(SOCAT, "-d", "-d",
                    "pty,raw,echo=0,link=" + folder.resolve("a"),
                    "pty,raw,echo=0,link=" + folder.resolve("b"))
                    .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                    .redirectErrorStream(true)
                    .redirectOutput(log.toFile())
                    .start();
        } catch (IOException e) {
            deleteFolder(folder);
            throw new IllegalStateException("socat could not be started; these tests need it for "
                    + "pseudo-terminal pairs (Debian package socat): " + e.getMessage(), e);
        }
        RUNNING.add(socat);
        final SocatPair pair = new SocatPair(folder, socat);
        try {
            pair.awaitBothEnds();
        } catch (Throwable t) {
            pair.close();
            throw t;
        }
        return pair;
    }

    /** Stops socat: both ends go away, as an unplugged device does. */
    void hangUp() {
        socat.destroy();
        try {
            socat.onExit().orTimeout(STOP_LIMIT.toMillis(), TimeUnit.MILLISECONDS).join();
        } catch (CompletionException stillRunning) {
            socat.destroyForcibly();
            socat.onExit().join();
        }
        RUNNING.remove(socat);
    }

    @Override
    public void close() throws IOException {
        hangUp();
        deleteFolder(folder);
    }

    private void awaitBothEnds() throws IOException, InterruptedException {
        final long deadline = System.nanoTime() + START_LIMIT.toNanos();
        while (!(Files.exists(Path.of(a)) && Files.exists(Path.of(b)))) {
            if (!socat.isAlive() || System.nanoTime() > deadline) {
                throw new IllegalStateException("socat made no pseudo-terminal pair: "
                        + Files.readString(log));
            }
            Thread.sleep(LOOK_MILLIS);
        }
    }

    private static void deleteFolder(Path folder) throws IOException {
        // socat removes its links when it stops; what is left is its log.
        for (String name : new String[] {"a", "b", "socat.log"}) {
            Files.deleteIfExists(folder.resolve(name));
        }
        Files.deleteIfExists(folder);
    }
}
