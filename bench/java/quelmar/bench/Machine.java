package quelmar.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Instant;

/** Where and how the run was made: the results mean little without it. */
final class Machine {
    private Machine() {}

    private static String firstLine(Path file, String prefix) throws IOException {
        return Files.readAllLines(file).stream().filter(line -> line.startsWith(prefix))
                .map(line -> line.substring(line.indexOf(':') + 1).trim()).findFirst().orElse("?");
    }

    static String describe(String loadBefore, Instant started) throws IOException {
        final Path self = Path.of("/proc/self/status");
        return "# Serovix against plain C\n\n"
                + "- started " + started + ", took " + (Instant.now().getEpochSecond() - started.getEpochSecond()) + " s\n"
                + "- command: `" + ProcessHandle.current().info().commandLine().orElse("?") + "`\n"
                + "- CPU: " + firstLine(Path.of("/proc/cpuinfo"), "model name") + ", "
                + Runtime.getRuntime().availableProcessors() + " usable of "
                + Files.readAllLines(Path.of("/proc/cpuinfo")).stream().filter(l -> l.startsWith("processor")).count()
                + "; CPUs allowed: " + firstLine(self, "Cpus_allowed_list") + "\n"
                + "- kernel " + System.getProperty("os.version") + ", Java " + System.getProperty("java.vm.version") + "\n"
                + "- load average (1, 5, 15 min, runnable/all): before " + loadBefore + ", after "
                + Files.readString(Path.of("/proc/loadavg")).trim() + "\n";
    }
}
