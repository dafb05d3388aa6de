package quelmar.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Instant;
import java.util.Locale;

/** Where and how the run was made: the results mean little without it. */
final class Machine {
    private Machine() {}

    private static String firstLine(Path file, String prefix) throws IOException {
        return Files.readAllLines(file).stream().filter(line -> line.startsWith(prefix))
                .map(line -> line.substring(line.indexOf(':') + 1).trim()).findFirst().orElse("?");
    }

    /** The machine's CPU times so far, in ticks: {steal, all}, from the first line of /proc/stat. */
    static long[] cpuTimes() throws IOException {
        final String[] fields = Files.readAllLines(Path.of("/proc/stat")).get(0).trim().split("\\s+");
        long all = 0;
        for (int i = 1; i < fields.length; ++i) all += Long.parseLong(fields[i]);
        final int steal = 8;  // user nice system idle iowait irq softirq steal
        return new long[] {fields.length > steal ? Long.parseLong(fields[steal]) : 0, all};
    }

    static String describe(String loadBefore, long[] cpuBefore, Instant started) throws IOException {
        final long[] cpuAfter = cpuTimes();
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
                + Files.readString(Path.of("/proc/loadavg")).trim() + "\n"
                + "- CPU time the host took from this machine during the run (steal): "
                + String.format(Locale.ROOT, "%.1f", 100.0 * (cpuAfter[0] - cpuBefore[0])
                        / Math.max(1, cpuAfter[1] - cpuBefore[1]))
                + " % of all its CPUs' time\n";
    }
}
