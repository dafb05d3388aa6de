package quelmar.bench;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** The plain C program, run once per measurement; it prints its numbers on one line. */
final class PlainC implements Contender {
    private final String program;

    PlainC(String program) {
        this.program = program;
    }

    @Override
    public String name() {
        return "plain C";
    }

    private double[] run(Object... arguments) throws IOException, InterruptedException {
        final List<String> command = new ArrayList<>();
        command.add(program);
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
        return run("roundtrip", count, port);
    }

    @Override
    public double zeroReadNanos(String port, long count) throws Exception {
        return run("zero-read", count, port)[0];
    }

    @Override
    public double floorNanos(long count) {
        return Double.NaN;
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
    public double parallelWriteRate(List<String> ports, int chunk, long total) throws Exception {
        return run("parallel", chunk, total, ports)[0];
    }
}
