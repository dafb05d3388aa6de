package quelmar.serovix.tool;

import java.util.concurrent.Callable;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;
import quelmar.io.LineSettings;
import quelmar.io.Purge;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
import quelmar.io.Timeouts;

@Command(name = "loopback", description = {
    "The self-test with a wire from TX to RX: at each baud rate, sends patterned blocks, checks "
        + "every byte that comes back and the round-trip time, and prints a table of the results.",
    "With --peer, the blocks go out on PORT, come in on the peer, go back and come in on PORT: "
        + "the same test over a null-modem pair."})
final class LoopbackCommand implements Callable<Integer> {
    // Start, stop and data bits of one character at 8N1, for the time a block takes on the wire.
    private static final int BITS_PER_CHARACTER = 10;
    // A round trip may take this many times the wire time, plus the slack below, before it is slow.
    private static final int SLOW_FACTOR = 3;
    private static final int SLACK_MILLIS = 500;

    @Parameters(paramLabel = "PORT", completionCandidates = CompletionValues.Ports.class)
    String portName;

    @Option(names = "--peer", paramLabel = "PORT2", completionCandidates = CompletionValues.Ports.class,
            description = "The other end of a null-modem pair.")
    String peerName;

    @Option(names = "--rates", split = ",", paramLabel = "RATE",
            defaultValue = "9600,19200,38400,57600,115200",
            description = "Baud rates to test (default: ${DEFAULT-VALUE}).")
    int[] rates;

    @Option(names = "--blocks", defaultValue = "8", description = "Blocks at each rate (default: ${DEFAULT-VALUE}).")
    int blocks;

    @Option(names = "--block-size", defaultValue = "64", paramLabel = "BYTES",
            description = "Bytes in a block (default: ${DEFAULT-VALUE}).")
    int blockSize;

    @Mixin
    LineOptions line;

    /** The outcome at one rate. */
    private static final class Result {
        int wrongBytes;
        long slowestNanos;
        long totalNanos;
        int blocksDone;
    }

    @Override
    public Integer call() throws SerialPortException {
        if (blocks <= 0 || blockSize <= 0) throw new IllegalArgumentException("--blocks and --block-size must be more than 0");
        if (line.baudRateGiven()) throw new IllegalArgumentException("loopback takes its baud rates from --rates, not --baud");
        final Table table = new Table("RATE", "BYTES", "WRONG", "ROUND TRIP", "WIRE TIME", "RESULT");
        boolean allPassed = true;
        try (SerialPort port = SerialPort.open(portName);
                SerialPort peer = peerName != null ? SerialPort.open(peerName) : null) {
            final LineSettings base = line.apply(port);
            for (int rate : rates) {
                final LineSettings settings = base.withBaudRate(rate);
                final long wireNanos = (long) blockSize * BITS_PER_CHARACTER * 1_000_000_000L / rate;
                String verdict;
                Result result = new Result();
                try {
                    result = runAt(settings, wireNanos, port, peer);
                    verdict = verdict(result, wireNanos * (peer != null ? 2 : 1));
                } catch (SerialPortException e) {
                    verdict = e.getMessage();
                }
                allPassed &= verdict.equals("ok");
                table.add(String.valueOf(rate), String.valueOf((long) result.blocksDone * blockSize),
                        String.valueOf(result.wrongBytes), roundTrip(result),
                        millis(wireNanos * (peer != null ? 2 : 1)), verdict);
            }
        }
        System.out.print(table);
        return allPassed ? Main.OK : Main.FAILED;
    }

    private Result runAt(LineSettings settings, long wireNanos, SerialPort port, SerialPort peer)
            throws SerialPortException {
        // Long enough for a block at this rate many times over, so only a lost byte runs it out.
        final int waitMillis = (int) Math.min(Integer.MAX_VALUE, wireNanos * 4 / 1_000_000 + 2000);
        for (SerialPort end : ends(port, peer)) {
            end.configure(settings);
            end.setTimeouts(Timeouts.totalMillis(waitMillis));
            end.purge(Purge.INPUT, Purge.OUTPUT);
        }
        final Result result = new Result();
        for (int index = 0; index < blocks; index++) {
            final byte[] block = BlockPattern.block(index, blockSize);
            final long start = System.nanoTime();
            port.write(block);
            final byte[] back = new byte[blockSize];
            final int returned;
            if (peer != null) {
                // The peer sends back what it got, so a byte wrong on either way shows at the end.
                final int arrived = peer.read(back);
                peer.write(back, 0, arrived);
                returned = arrived == 0 ? 0 : port.read(back, 0, arrived);
            } else {
                returned = port.read(back);
            }
            result.wrongBytes += BlockPattern.wrongBytes(block, back, returned);
            final long took = System.nanoTime() - start;
            result.slowestNanos = Math.max(result.slowestNanos, took);
            result.totalNanos += took;
            result.blocksDone++;
        }
        return result;
    }

    private static SerialPort[] ends(SerialPort port, SerialPort peer) {
        return peer != null ? new SerialPort[] {port, peer} : new SerialPort[] {port};
    }

    private static String verdict(Result result, long wireNanos) {
        if (result.wrongBytes > 0) return result.wrongBytes + " bytes lost or wrong";
        final long slowNanos = wireNanos * SLOW_FACTOR + SLACK_MILLIS * 1_000_000L;
        if (result.slowestNanos > slowNanos) return "slow: over " + millis(slowNanos);
        return "ok";
    }

    private static String roundTrip(Result result) {
        if (result.blocksDone == 0) return "-";
        return millis(result.totalNanos / result.blocksDone) + " (max " + millis(result.slowestNanos) + ")";
    }

    private static String millis(long nanos) {
        return String.format(java.util.Locale.ROOT, "%.1f ms", nanos / 1e6);
    }
}
