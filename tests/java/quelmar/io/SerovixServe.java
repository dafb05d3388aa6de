package quelmar.io;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The serovix command's own port server ({@code serovix serve}) serving one device on a loopback
 * port the system picks, in a JVM of its own from the tool's jar (the system property
 * serovix.tool.jar names it).
 */
final class SerovixServe extends PortServer {
    private static final String TOOL_JAR =
            System.getProperty("serovix.tool.jar", "build/tool/serovix-tool.jar");
    private static final Duration START_LIMIT = Duration.ofSeconds(20);
    private static final long LOOK_MILLIS = 20;
    private static final Pattern SERVING = Pattern.compile("at rfc2217://127\\.0\\.0\\.1:(\\d+)");

    private SerovixServe(int port, Process process, Path log) {
        super(port, process, log);
    }

    static SerovixServe serve(Path folder, String device) throws IOException, InterruptedException {
        Files.createDirectories(folder);
        final Path log = folder.resolve("serve.log");
        final String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        final Process process = new ProcessBuilder(java, "-jar", TOOL_JAR, "serve", device,
                "--listen", "127.0.0.1:0")
                .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                .redirectErrorStream(true)
                .redirectOutput(log.toFile())
                .start();
        final long deadline = System.nanoTime() + START_LIMIT.toNanos();
        while (true) {
            final Matcher serving = SERVING.matcher(Files.readString(log));
            if (serving.find()) {
                return new SerovixServe(Integer.parseInt(serving.group(1)), process, log);
            }
            if (!process.isAlive() || System.nanoTime() > deadline) {
                process.destroyForcibly();
                throw new IllegalStateException("serovix serve does not listen: "
                        + Files.readString(log));
            }
            Thread.sleep(LOOK_MILLIS);
        }
    }
}
