package quelmar.bench;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Instant;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * Runs the same workloads through plain C, the natives and the Java API on socat pty pairs,
 * interleaved over several rounds, and writes the medians, their ranges and the ratios to plain C
 * as a Markdown table, with a chart of the ratios when gnuplot is there.
 *
 * <p>Arguments: {@code --programs DIR} (where far_end and plain_c are), {@code --out DIR},
 * {@code --quick} (seconds, to show it runs; its numbers mean nothing), {@code --rounds N},
 * {@code --before DIR} (a column for the libSerovix.so in DIR, built from an earlier commit, run
 * in a JVM of its own), {@code --only TEXT} (only the workloads with a row whose label contains
 * TEXT).
 */
public final class SerovixBench {
    private SerovixBench() {}

    /** What a measurement gives back: one value per row of its workload. */
    interface Measure {
        double[] on(Contender contender, List<String> ports) throws Exception;
    }

    /** How a row's values are judged: against plain C as a ratio, or on their own. */
    enum Judged { HIGHER_IS_BETTER, LOWER_IS_BETTER, ON_ITS_OWN }

    record Row(String label, String unit, Judged judged, String target) {}

    record Workload(String farEnd, int pairs, Measure measure, List<Row> rows) {}

    record Scale(int rounds, int bulkBytes, int roundTrips, long zeroReads, long floorCalls,
            int timedReads, long smallTransfers, int parallelBytes, int deliveries, int idleMillis) {
        static final Scale FULL = new Scale(5, 16 << 20, 3000, 1_000_000, 10_000_000, 100, 200_000, 4 << 20,
                600, 4000);
        static final Scale QUICK = new Scale(1, 256 << 10, 100, 10_000, 100_000, 5, 1_000, 64 << 10, 20, 300);

        Scale withRounds(int count) {
            return new Scale(count, bulkBytes, roundTrips, zeroReads, floorCalls, timedReads, smallTransfers,
                    parallelBytes, deliveries, idleMillis);
        }
    }

    private static final int TIMED_MILLIS = 20;
    private static final int SMALL_ARRAY = 64;
    private static final int LARGE_ARRAY = 16 << 20;
    private static final int IDLE_PORTS = 16;

    static List<Workload> workloads(Scale scale) {
        final List<Workload> all = new ArrayList<>();
        for (int chunk : new int[] {64, 4 << 10, 64 << 10}) {
            all.add(new Workload("drain", 1,
                    (c, ports) -> new double[] {c.writeRate(ports.get(0), chunk, scale.bulkBytes())},
                    List.of(new Row("bulk write, " + size(chunk) + " chunks", "MB/s",
                            Judged.HIGHER_IS_BETTER, chunk == 64 << 10 ? "" : ">= 0.97 (API >= 0.9)"))));
        }
        for (int chunk : new int[] {64, 4 << 10, 64 << 10}) {
            all.add(new Workload("source", 1,
                    (c, ports) -> new double[] {c.readRate(ports.get(0), chunk, scale.bulkBytes())},
                    List.of(new Row("bulk read, " + size(chunk) + " reads", "MB/s",
                            Judged.HIGHER_IS_BETTER, chunk == 64 << 10 ? "" : ">= 0.97 (API >= 0.9)"))));
        }
        for (boolean singleByteCalls : new boolean[] {true, false}) {
            final String calls = singleByteCalls ? "putSerial/getSerial" : "writeSerial/readSerial";
            all.add(new Workload("echo", 1,
                    (c, ports) -> c.roundTrip(ports.get(0), scale.roundTrips(), singleByteCalls),
                    List.of(new Row("1-byte round trip, " + calls + ", median", "us",
                                    Judged.LOWER_IS_BETTER, "<= 1.03 (API <= 1.1)"),
                            new Row("1-byte round trip, " + calls + ", p99", "us",
                                    Judged.LOWER_IS_BETTER, ""))));
        }
        all.add(new Workload(null, 1,
                (c, ports) -> new double[] {c.cheapestZeroReadNanos(ports.get(0), scale.zeroReads()),
                        c.zeroReadNanos(ports.get(0), scale.zeroReads()),
                        c.streamZeroReadNanos(ports.get(0), scale.zeroReads())},
                List.of(new Row("zero-timeout 1-byte read, nothing there (plain C: FIONREAD)",
                                "ns/call", Judged.LOWER_IS_BETTER, "<= 1.3"),
                        new Row("zero-timeout 1-byte read, nothing there (plain C: read, EAGAIN)",
                                "ns/call", Judged.LOWER_IS_BETTER, ""),
                        new Row("zero-timeout 1-byte stream read, nothing there (a timeout exception)",
                                "ns/call", Judged.ON_ITS_OWN, ""))));
        all.add(new Workload(null, 0,
                (c, ports) -> new double[] {c.floorNanos(scale.floorCalls())},
                List.of(new Row("getLastError alone (the JNI floor)", "ns/call", Judged.ON_ITS_OWN, ""))));
        all.add(new Workload(null, 0,
                (c, ports) -> c.apiCostNanos(scale.floorCalls()),
                List.of(new Row("64 B stream write, a port that does no work (the API's own cost)",
                                "ns/call", Judged.ON_ITS_OWN, ""),
                        new Row("64 B stream read, a port that does no work (the API's own cost)",
                                "ns/call", Judged.ON_ITS_OWN, ""))));
        all.add(new Workload(null, 1,
                (c, ports) -> c.timedRead(ports.get(0), scale.timedReads(), TIMED_MILLIS),
                List.of(new Row(TIMED_MILLIS + " ms timed read, late by, median", "ms",
                                Judged.ON_ITS_OWN, "<= 0.2"),
                        new Row(TIMED_MILLIS + " ms timed read, late by, p99", "ms", Judged.ON_ITS_OWN, ""),
                        new Row(TIMED_MILLIS + " ms timed read, CPU while waiting", "% of a core",
                                Judged.ON_ITS_OWN, "<= 0.4"))));
        all.add(new Workload("drain", 1, (c, ports) -> {
            final double small = c.smallTransferNanos(ports.get(0), scale.smallTransfers(), SMALL_ARRAY);
            final double large = c.smallTransferNanos(ports.get(0), scale.smallTransfers(), LARGE_ARRAY);
            return new double[] {small, large, large / small};
        }, List.of(new Row("16 B write + read, 64 B array", "ns", Judged.LOWER_IS_BETTER, ""),
                new Row("16 B write + read, 16 MiB array", "ns", Judged.LOWER_IS_BETTER, ""),
                new Row("16 B transfers, 16 MiB / 64 B array", "time ratio", Judged.ON_ITS_OWN, "<= 1.2"))));
        all.add(new Workload("echo", 1, (c, ports) -> c.listenerLatency(ports.get(0), scale.deliveries()),
                List.of(new Row("1 byte from the echo to a listener, write to callback, median", "us",
                                Judged.LOWER_IS_BETTER, "<= plain C + 50 us"),
                        new Row("1 byte from the echo to a listener, write to callback, p99", "us",
                                Judged.LOWER_IS_BETTER, ""))));
        all.add(new Workload(null, IDLE_PORTS,
                (c, ports) -> new double[] {c.idleListenerCpu(ports, scale.idleMillis())},
                List.of(new Row(IDLE_PORTS + " idle listeners, nothing arriving, CPU per port", "% of a core",
                        Judged.ON_ITS_OWN, "<= 0.05"))));
        all.add(new Workload(null, 0, (c, ports) -> c.lineChangeLatency(scale.deliveries()),
                List.of(new Row("a modem line's change to a line listener, median", "ms", Judged.ON_ITS_OWN, ""),
                        new Row("a modem line's change to a line listener, p99", "ms", Judged.ON_ITS_OWN,
                                "<= 10"),
                        new Row("a modem line's change to a line listener, longest", "ms", Judged.ON_ITS_OWN,
                                ""))));
        for (int ports : new int[] {1, 4, IDLE_PORTS}) {
            all.add(new Workload(null, ports,
                    (c, opened) -> new double[] {c.idleLineListenerCpu(opened, scale.idleMillis())},
                    List.of(new Row(ports + " idle line listener" + (ports > 1 ? "s" : "")
                            + ", no line changing, CPU per port", "% of a core", Judged.ON_ITS_OWN, "<= 0.05"))));
        }
        all.add(new Workload("echo", 1, (c, ports) -> c.firstUseMillis(ports.get(0)),
                List.of(new Row("first use in a fresh JVM (open, 8N1, 1 B out and back), library from the jar",
                                "ms", Judged.ON_ITS_OWN, ""),
                        new Row("first use in a fresh process, library on java.library.path", "ms",
                                Judged.ON_ITS_OWN, ""),
                        new Row("the same open to read, warm (median of the next 100)", "ms",
                                Judged.LOWER_IS_BETTER, ""))));
        for (int pairs : new int[] {1, 4, 16}) {
            all.add(new Workload("drain", pairs,
                    (c, ports) -> new double[] {c.parallelWriteRate(ports, 4 << 10, scale.parallelBytes())},
                    List.of(new Row("aggregate write, 4 KiB chunks, " + pairs + " pair" + (pairs > 1 ? "s" : ""),
                            "MB/s", Judged.HIGHER_IS_BETTER, pairs == 16 ? ">= 0.9" : ""))));
        }
        return all;
    }

    private static String size(int bytes) {
        return bytes >= 1024 ? (bytes >> 10) + " KiB" : bytes + " B";
    }

    public static void main(String[] args) throws Exception {
        Path programs = Path.of(".");
        Path out = Path.of(".");
        Scale scale = Scale.FULL;
        int rounds = -1;
        String before = null;
        String only = null;
        for (int i = 0; i < args.length; ++i) {
            switch (args[i]) {
                case "--programs" -> programs = Path.of(args[++i]);
                case "--out" -> out = Path.of(args[++i]);
                case "--quick" -> scale = Scale.QUICK;
                case "--rounds" -> rounds = Integer.parseInt(args[++i]);
                case "--before" -> before = args[++i];
                case "--only" -> only = args[++i];
                default -> throw new IllegalArgumentException("unknown argument " + args[i]);
            }
        }
        if (rounds > 0) scale = scale.withRounds(rounds);
        final String farEnd = programs.resolve("far_end").toString();
        final List<Contender> contenders = new ArrayList<>(List.of(
                ExternalProgram.plainC(programs.resolve("plain_c").toString()), new NativeCalls()));
        if (before != null) contenders.add(ExternalProgram.otherNatives("Serovix before", before));
        contenders.add(new PortStreams());
        final String loadBefore = Files.readString(Path.of("/proc/loadavg")).trim();
        final long[] cpuBefore = Machine.cpuTimes();
        final Instant started = Instant.now();
        final List<Workload> workloads = selected(workloads(scale), only);
        // results[workload][contender][round] = the values of the workload's rows
        final double[][][][] results = new double[workloads.size()][contenders.size()][scale.rounds()][];
        for (int round = 0; round < scale.rounds(); ++round) {
            for (int w = 0; w < workloads.size(); ++w) {
                measure(workloads.get(w), contenders, round, farEnd, results[w]);
            }
            System.err.printf("round %d of %d done%n", round + 1, scale.rounds());
        }
        final Report report = new Report(workloads, contenders, results);
        final String machine = Machine.describe(loadBefore, cpuBefore, started);
        Files.createDirectories(out);
        Files.writeString(out.resolve("results.md"), report.markdown(machine, scale.rounds()),
                StandardCharsets.UTF_8);
        System.out.print(report.markdown(machine, scale.rounds()));
        if (scale != Scale.QUICK) report.chart(out.resolve("ratios.dat"), out.resolve("ratios.png"));
    }

    private static List<Workload> selected(List<Workload> all, String only) {
        if (only == null) return all;
        final List<Workload> chosen = all.stream()
                .filter(w -> w.rows().stream().anyMatch(row -> row.label().contains(only))).toList();
        if (chosen.isEmpty()) throw new IllegalArgumentException("no row's label contains " + only);
        return chosen;
    }

    // Each contender in turn on the same pairs, starting with a different one each round.
    private static void measure(Workload workload, List<Contender> contenders, int round, String farEnd,
            double[][][] into) throws Exception {
        final List<PortPair> pairs = new ArrayList<>();
        try {
            for (int i = 0; i < workload.pairs(); ++i) pairs.add(PortPair.start(farEnd, workload.farEnd()));
            final List<String> ports = pairs.stream().map(pair -> pair.near).toList();
            for (int k = 0; k < contenders.size(); ++k) {
                final int c = (k + round) % contenders.size();
                into[c][round] = workload.measure().on(contenders.get(c), ports);
            }
        } finally {
            for (PortPair pair : pairs) pair.close();
        }
    }

    static String format(double value) {
        if (Double.isNaN(value)) return "";
        final double magnitude = Math.abs(value);
        final String pattern = magnitude >= 100 ? "%.0f" : magnitude >= 10 ? "%.1f" : magnitude >= 1 ? "%.2f" : "%.3f";
        return String.format(Locale.ROOT, pattern, value);
    }
}
