package quelmar.io;

import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * Messages rather than bytes, each beside its reference in the same run: 64-byte lines per second
 * through the framed and line readers against plain C (read + memchr) and pyserial's readline(),
 * from a far end that writes as fast as it can; Modbus RTU transactions per second (functions 3
 * and 6 alternating) against pymodbus's RTU server, by a master framed by a 2 ms silence and one
 * that reads the reply's known length, against libmodbus's master and pymodbus's client. Every
 * contender runs once a round, a different one first each round, on a fresh socat pair; the
 * table gives medians over the rounds with their range. {@code --quick} only shows it runs.
 * Run: FramingBench --programs DIR --scripts DIR --python PYTHON --modbus-server SCRIPT
 * [--rounds N] [--quick] [--only lines|modbus]
 */
public final class FramingBench {
    private static final int REPLY_MILLIS = 1000;

    private final Path programs;
    private final Path scripts;
    private final String python;
    private final Path modbusServer;
    private final int lines;
    private final int transactions;

    private FramingBench(Path programs, Path scripts, String python, Path modbusServer, boolean quick) {
        this.programs = programs;
        this.scripts = scripts;
        this.python = python;
        this.modbusServer = modbusServer;
        this.lines = quick ? 2000 : 300_000;
        this.transactions = quick ? 20 : 2000;
    }

    /** One contender of a workload: runs once on a fresh pair and gives its figure. */
    interface Contender {
        double run(SocatPair pty) throws Exception;
    }

    public static void main(String[] args) throws Exception {
        Path programs = Path.of("bench");
        Path scripts = Path.of("bench");
        String python = "/usr/bin/python3";
        Path modbusServer = Path.of("tests/java/modbus_rtu_server.py");
        int rounds = 5;
        boolean quick = false;
        String only = "";
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--programs" -> programs = Path.of(args[++i]);
                case "--scripts" -> scripts = Path.of(args[++i]);
                case "--python" -> python = args[++i];
                case "--modbus-server" -> modbusServer = Path.of(args[++i]);
                case "--rounds" -> rounds = Integer.parseInt(args[++i]);
                case "--quick" -> quick = true;
                case "--only" -> only = args[++i];
                default -> throw new IllegalArgumentException("unknown argument " + args[i]);
            }
        }
        final FramingBench bench = new FramingBench(programs, scripts, python, modbusServer, quick);
        if (quick) rounds = 1;
        final StringBuilder tables = new StringBuilder();
        if ("lines".contains(only)) tables.append(bench.table("64-byte lines", "lines/s", bench.lineContenders(), rounds));
        if ("modbus".contains(only)) {
            tables.append(bench.table("Modbus RTU against pymodbus's server", "transactions/s",
                    bench.modbusContenders(), rounds));
        }
        System.out.print(tables);
    }

    private Map<String, Contender> lineContenders() {
        final Map<String, Contender> contenders = new LinkedHashMap<>();
        contenders.put("plain C: read + memchr", pty -> withLineSource(pty,
                () -> Double.parseDouble(output(programs.resolve("line_reader").toString(), pty.a,
                        Integer.toString(lines))[0])));
        contenders.put("FramedReader.next, lines (LF)", pty -> withLineSource(pty, () -> framedLines(pty, false)));
        contenders.put("LineReader.next, Strings (LF)", pty -> withLineSource(pty, () -> framedLines(pty, true)));
        contenders.put("pyserial readline()", pty -> withLineSource(pty,
                () -> Double.parseDouble(output(python, scripts.resolve("pyserial_lines.py").toString(), pty.a,
                        Integer.toString(lines))[0])));
        return contenders;
    }

    private Map<String, Contender> modbusContenders() {
        final Map<String, Contender> contenders = new LinkedHashMap<>();
        contenders.put("libmodbus's master", pty -> withModbusServer(pty,
                () -> figureWithoutFailures(output(programs.resolve("modbus_master").toString(), pty.a,
                        Integer.toString(transactions)))));
        contenders.put("pymodbus's client", pty -> withModbusServer(pty,
                () -> figureWithoutFailures(output(python, scripts.resolve("pymodbus_master.py").toString(),
                        pty.a, Integer.toString(transactions)))));
        contenders.put("SerialPort, the reply's known length", pty -> withModbusServer(pty, () -> knownLengthMaster(pty)));
        contenders.put("FramedReader, a 2 ms silence", pty -> withModbusServer(pty, () -> silenceMaster(pty)));
        return contenders;
    }

    // ---- the Java contenders ----

    private double framedLines(SocatPair pty, boolean strings) throws Exception {
        try (SerialPort port = SerialPort.open(pty.a);
                FramedReader frames = port.frames(Framing.lines(LineEnding.LF))) {
            final LineReader text = frames.lines(StandardCharsets.US_ASCII);
            long characters = 0;
            frames.next(REPLY_MILLIS);  // the first line, perhaps cut, starts the clock
            final long start = System.nanoTime();
            for (int i = 0; i < lines; i++) {
                characters += strings ? text.next(REPLY_MILLIS).length() : frames.next(REPLY_MILLIS).length;
            }
            final double seconds = (System.nanoTime() - start) / 1e9;
            if (characters != 63L * lines) throw new IllegalStateException("lines not whole: " + characters);
            return lines / seconds;
        }
    }

    private double knownLengthMaster(SocatPair pty) throws Exception {
        try (SerialPort port = SerialPort.open(pty.a)) {
            port.configure(LineSettings.parse("115200 8N1"));
            port.setTimeouts(Timeouts.totalMillis(REPLY_MILLIS));
            final byte[] reply = new byte[16];
            return transactions(request -> {
                port.write(request);
                final int length = request[1] == 3 ? 13 : 8;
                return Arrays.copyOf(reply, port.read(reply, 0, length));
            });
        }
    }

    private double silenceMaster(SocatPair pty) throws Exception {
        try (SerialPort port = SerialPort.open(pty.a)) {
            port.configure(LineSettings.parse("115200 8N1"));
            try (FramedReader replies = port.frames(Framing.silenceMillis(2))) {
                return transactions(request -> {
                    port.write(request);
                    return replies.next(REPLY_MILLIS);
                });
            }
        }
    }

    /** One request and its reply. */
    interface Transaction {
        byte[] replyTo(byte[] request) throws Exception;
    }

    private double transactions(Transaction transaction) throws Exception {
        final long start = System.nanoTime();
        for (int i = 0; i < transactions; i++) {
            final boolean read = i % 2 == 0;
            final int address = read ? i % 40 : 60 + i % 40;
            final byte[] request = ModbusRtu.request(1, read ? 3 : 6, address, read ? 4 : i);
            final byte[] expected = read
                    ? ModbusRtu.registersReply(1, address, address + 1, address + 2, address + 3) : request;
            final byte[] reply = transaction.replyTo(request);
            if (!Arrays.equals(expected, reply)) {
                throw new IllegalStateException("transaction " + i + ": " + ModbusRtu.hex(reply));
            }
        }
        return transactions / ((System.nanoTime() - start) / 1e9);
    }

    // ---- far ends and programs ----

    /** Something measured while a far end runs. */
    interface Measured {
        double figure() throws Exception;
    }

    private double withLineSource(SocatPair pty, Measured measured) throws Exception {
        final Process source = started(programs.resolve("far_end").toString(), "lines", pty.b);
        try {
            return measured.figure();
        } finally {
            source.destroy();
            source.waitFor();
        }
    }

    /**
     * The script says "ready" before pymodbus has opened the device, and what is written before
     * that may be lost: asks until it answers, then lets late answers go by, before the clock.
     */
    private static void awaitServing(SocatPair pty) throws Exception {
        try (SerialPort port = SerialPort.open(pty.a)) {
            port.configure(LineSettings.parse("115200 8N1"));
            port.setTimeouts(Timeouts.replyThenGapMillis(REPLY_MILLIS, 20));
            final byte[] probe = ModbusRtu.request(1, 3, 0, 1);
            final byte[] reply = new byte[256];
            for (int tries = 0; tries < 20; tries++) {
                port.write(probe);
                if (port.read(reply) > 0) {
                    port.setTimeouts(Timeouts.totalMillis(REPLY_MILLIS / 4));
                    while (port.read(reply) > 0) {
                        // an answer to an earlier try
                    }
                    return;
                }
            }
            throw new IllegalStateException("pymodbus's server never answered");
        }
    }

    private double withModbusServer(SocatPair pty, Measured measured) throws Exception {
        final Process server = started(python, modbusServer.toString(), pty.b);
        try {
            awaitServing(pty);
            return measured.figure();
        } finally {
            server.destroy();
            server.waitFor();
        }
    }

    // A far end, once it says "ready".
    private static Process started(String... command) throws Exception {
        final Process process = new ProcessBuilder(command)
                .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                .redirectError(ProcessBuilder.Redirect.INHERIT)
                .start();
        final String first = new BufferedReader(new InputStreamReader(process.getInputStream(),
                StandardCharsets.US_ASCII)).readLine();
        if (!"ready".equals(first)) {
            process.destroyForcibly();
            throw new IllegalStateException(String.join(" ", command) + " did not start: " + first);
        }
        return process;
    }

    // A program's one line of output, split at spaces.
    private static String[] output(String... command) throws Exception {
        final Process process = new ProcessBuilder(command)
                .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                .redirectError(ProcessBuilder.Redirect.INHERIT)
                .start();
        final String line = new String(process.getInputStream().readAllBytes(), StandardCharsets.US_ASCII).trim();
        if (process.waitFor() != 0 || line.isEmpty()) {
            throw new IllegalStateException(String.join(" ", command) + " failed: " + line);
        }
        return line.split(" ");
    }

    private static double figureWithoutFailures(String[] output) {
        if (!"0".equals(output[1])) throw new IllegalStateException(output[1] + " transactions failed");
        return Double.parseDouble(output[0]);
    }

    // ---- the table ----

    private String table(String title, String unit, Map<String, Contender> contenders, int rounds)
            throws Exception {
        final List<String> names = new ArrayList<>(contenders.keySet());
        final double[][] figures = new double[names.size()][rounds];
        for (int round = 0; round < rounds; round++) {
            for (int k = 0; k < names.size(); k++) {
                final int which = (k + round) % names.size();
                try (SocatPair pty = SocatPair.start()) {
                    figures[which][round] = contenders.get(names.get(which)).run(pty);
                }
            }
            System.err.printf("%s: round %d of %d done%n", title, round + 1, rounds);
        }
        final StringBuilder table = new StringBuilder(String.format(Locale.ROOT,
                "%n%s, %s: median of %d rounds (range); ratio: the median of each round's ratio to the first row%n%n"
                        + "| contender | %s | ratio |%n|---|---:|---:|%n", title, unit, rounds, unit));
        for (int k = 0; k < names.size(); k++) {
            final double[] ratios = new double[rounds];
            for (int round = 0; round < rounds; round++) ratios[round] = figures[k][round] / figures[0][round];
            final double[] sorted = figures[k].clone();
            Arrays.sort(sorted);
            table.append(String.format(Locale.ROOT, "| %s | %.0f (%.0f–%.0f) | %.3f |%n", names.get(k),
                    median(figures[k]), sorted[0], sorted[rounds - 1], median(ratios)));
        }
        return table.toString();
    }

    private static double median(double[] values) {
        final double[] sorted = values.clone();
        Arrays.sort(sorted);
        final int middle = sorted.length / 2;
        return sorted.length % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
}
