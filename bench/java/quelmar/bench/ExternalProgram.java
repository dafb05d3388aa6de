package quelmar.bench;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * A contender in a process of its own, started once per measurement, that prints its numbers on
 * one line: the plain C program, or a JVM measuring another build of the natives
 * ({@link OneMeasurement}).
 */
final class ExternalProgram implements Contender {
    private final String name;
    private final List<String> program;
    private final boolean hasLibrary;

    private ExternalProgram(String name, List<String> program, boolean hasLibrary) {
        this.name = name;
        this.program = program;
        this.hasLibrary = hasLibrary;
    }

    static ExternalProgram plainC(String path) {
        return new ExternalProgram("plain C", List.of(path), false);
    }

    /** The natives of the libSerovix.so in `libraryFolder`, through this benchmark's own jars. */
    static ExternalProgram otherNatives(String name, String libraryFolder) {
        return new ExternalProgram(name, freshJvm(List.of("-Djava.library.path=" + libraryFolder)), true);
    }

    // A JVM of its own running OneMeasurement, on this benchmark's class path.
    private static List<String> freshJvm(List<String> options) {
        final List<String> command = new ArrayList<>();
        command.add(ProcessHandle.current().info().command().orElse("java"));
        command.addAll(options);
        command.addAll(List.of("-cp", System.getProperty("java.class.path"), OneMeasurement.class.getName()));
        return command;
    }

    /**
     * `workload` of OneMeasurement in a fresh JVM that loads the library from the jar, as a user's
     * would, and in one that finds it on this JVM's java.library.path: {jar, path, warm} ms.
     */
    static double[] firstUseInFreshJvms(String workload, String port) throws Exception {
        final double[] fromJar = new ExternalProgram("from the jar", freshJvm(List.of()), true)
                .run(workload, port);
        final double[] fromPath = new ExternalProgram("from the path",
                freshJvm(List.of("-Djava.library.path=" + System.getProperty("java.library.path"))), true)
                .run(workload, port);
        return new double[] {fromJar[0], fromPath[0], fromPath[1]};
    }

    @Override
    public String name() {
        return name;
    }

    private double[] run(Object... arguments) throws IOException, InterruptedException {
        final List<String> command = new ArrayList<>(program);
        for (Object argument : arguments) {
            if (argument instanceof List<?> list) list.forEach(item -> command.add(item.toString()));
            else command.add(argument.toString());
        }
        final Process process = new ProcessBuilder(command)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        final String line;
        try (BufferedReader out = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.US_ASCII))) {
            line = out.readLine();
        }
        if (process.waitFor() != 0 || line == null) throw new IOException(command + " failed");
        return Arrays.stream(line.trim().split(" ")).mapToDouble(Double::parseDouble).toArray();
    }

    @Override
    public double writeRate(String port, int chunk, long total) throws Exception {
        return run("write", chunk, total, port)[0];
    }

    @Override
    public double readRate(String port, int chunk, long total) throws Exception {
        return run("read", chunk, total, port)[0];
    }

    @Override
    public double[] roundTrip(String port, int count, boolean singleByteCalls) throws Exception {
        // The plain C program has one way to send a byte; the natives two.
        return run(hasLibrary && !singleByteCalls ? "roundtrip-arrays" : "roundtrip", count, port);
    }

    @Override
    public double zeroReadNanos(String port, long count) throws Exception {
        return run("zero-read", count, port)[0];
    }

    @Override
    public double cheapestZeroReadNanos(String port, long count) throws Exception {
        return hasLibrary ? zeroReadNanos(port, count) : run("zero-fionread", count, port)[0];
    }

    @Override
    public double[] apiCostNanos(long count) {
        return new double[] {Double.NaN, Double.NaN};
    }

    @Override
    public double floorNanos(long count) throws Exception {
        return hasLibrary ? run("floor", count)[0] : Double.NaN;
    }

    @Override
    public double[] timedRead(String port, int count, int millis) throws Exception {
        return run("timed-read", count, millis, port);
    }

    @Override
    public double smallTransferNanos(String port, long count, int size) throws Exception {
        return run("small", count, size, port)[0];
    }

    @Override
    public double[] listenerLatency(String port, int count) throws Exception {
        return run("listener", count, port);
    }

    @Override
    public double idleListenerCpu(List<String> ports, int millis) throws Exception {
        return run("idle-listeners", millis, ports)[0];
    }

    // The program's own library, or none: no jar to load one from.
    @Override
    public double[] firstUseMillis(String port) throws Exception {
        final double[] values = run("first-use", port);
        return new double[] {Double.NaN, values[0], values[1]};
    }

    @Override
    public double parallelWriteRate(List<String> ports, int chunk, long total) throws Exception {
        return run("parallel", chunk, total, ports)[0];
    }
}
