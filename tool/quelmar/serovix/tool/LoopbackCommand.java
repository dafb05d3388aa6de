package quelmar.serovix.tool;

import java.util.Locale;
import java.util.concurrent.Callable;
import java.util.concurrent.TimeUnit;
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
        + "every byte that comes back and the round-trip time, and prints a table of the results. "
        + "It stops at the first block that does not come back within a few block times.",
    "With --peer, the blocks go out on PORT, come in on the peer, go back and come in on PORT: "
        + "the same test over a null-modem pair.",
    "The columns, one row a rate: BYTES the bytes that came back; WRONG those of them that differ "
        + "from what was sent; ROUND TRIP the mean (and the longest) time from writing a block to "
        + "reading the last of it back; WIRE TIME what the bytes of one block take on the wire at "
        + "that rate (counted at 10 bits a byte, as at 8N1; both ways with --peer), the least a "
        + "round trip can take; RESULT ok, or why the rate failed."})
final class LoopbackCommand implements Callable<Integer> {
    // Start, stop and data bits of one character at 8N1, for the time a block takes on the wire.
    private static final int BITS_PER_CHARACTER = 10;
    // How long a block may take to come back, in the times it takes on the wire; and at least
    // this, for the latency of a USB adapter and of a loaded machine.
    private static final int BLOCK_TIMES = 4;
    private static final long FLOOR_NANOS = TimeUnit.MILLISECONDS.toNanos(200);

    @Parameters(paramLabel = "PORT", completionCandidates = CompletionValues.Ports.class)
    String portName;

    @Option(names = "--peer", paramLabel = "PORT2", completionCandidates = CompletionValues.Ports.class,
            description = "The other end of a null-modem pair; it must take every rate of --rates, as "
                    + "PORT does (a cdc-acm gadget's tty, for one, keeps 9600 whatever is asked).")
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

    /** The outcome at one rate: the blocks that came back, and why the test stopped, if it did. */
    private static final class Result {
        long bytesBack;
        int wrongBytes;
        long slowestNanos;
        long totalNanos;
        int blocksBack;
        String lost;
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
                // First, so that a rate no port can take is refused as such.
                final LineSettings settings = base.withBaudRate(rate);
                final long wireNanos = (long) blockSize * BITS_PER_CHARACTER * 1_000_000_000L / rate;
                String verdict;
                Result result = new Result();
                try {
                    result = runAt(settings, wireNanos, port, peer);
                    verdict = result.lost != null ? result.lost
                            : result.wrongBytes > 0 ? result.wrongBytes + " bytes wrong" : "ok";
                } catch (SerialPortException e) {
                    verdict = e.getMessage();
                }
                allPassed &= verdict.equals("ok");
                table.add(String.valueOf(rate), String.valueOf(result.bytesBack),
                        String.valueOf(result.wrongBytes), roundTrip(result),
                        millis(wireNanos * (peer != null ? 2 : 1)), verdict);
                // The rest would wait in vain too.
                if (result.lost != null) break;
            }
        }
        System.out.print(table);
        for (String name : peerName != null ? new String[] {portName, peerName} : new String[] {portName}) {
            if (PseudoTerminal.is(name)) {
                System.out.println("note: " + name + " is a pseudo-terminal: it takes any baud rate and "
                        + "moves bytes as fast as it can, so the rates are not really applied there");
            }
        }
        return allPassed ? Main.OK : Main.FAILED;
    }

    private Result runAt(LineSettings settings, long wireNanos, SerialPort port, SerialPort peer)
            throws SerialPortException {
        final long waitMillis = TimeUnit.NANOSECONDS.toMillis(
                Math.max(FLOOR_NANOS, BLOCK_TIMES * wireNanos) + TimeUnit.MILLISECONDS.toNanos(1) - 1);
        for (SerialPort end : ends(port, peer)) {
            LineOptions.configure(end, settings);
            end.setTimeouts(Timeouts.totalMillis((int) Math.min(Integer.MAX_VALUE, waitMillis)));
            end.purge(Purge.INPUT, Purge.OUTPUT);
        }
        final Result result = new Result();
        for (int index = 0; index < blocks; index++) {
            final byte[] block = BlockPattern.block(index, blockSize);
            final long start = System.nanoTime();
            port.write(block);
            final byte[] back = new byte[blockSize];
            int returned;
            if (peer != null) {
                // The peer sends back what it got, so a byte wrong on either way shows at the end.
                final int arrived = peer.read(back);
                if (arrived < blockSize) {
                    result.lost = notBack(arrived, waitMillis, "at " + peerName, "is it the other end of " + portName + "?");
                    return result;
                }
                peer.write(back);
            }
            returned = port.read(back);
            final long took = System.nanoTime() - start;
            result.bytesBack += returned;
            if (returned < blockSize) {
                result.lost = notBack(returned, waitMillis, "back", "is TX wired to RX?");
                return result;
            }
            result.wrongBytes += BlockPattern.wrongBytes(block, back, returned);
            result.slowestNanos = Math.max(result.slowestNanos, took);
            result.totalNanos += took;
            result.blocksBack++;
        }
        return result;
    }

    /** "nothing came back within 267 ms: is TX wired to RX?", or how much came. */
    private String notBack(int count, long waitMillis, String where, String hint) {
        final String what = count == 0 ? "nothing" : "only " + count + " of " + blockSize + " bytes";
        return what + " came " + where + " within " + waitMillis + " ms" + (count == 0 ? ": " + hint : "");
    }

    private static SerialPort[] ends(SerialPort port, SerialPort peer) {
        return peer != null ? new SerialPort[] {port, peer} : new SerialPort[] {port};
    }

    private static String roundTrip(Result result) {
        if (result.blocksBack == 0) return "-";
        return millis(result.totalNanos / result.blocksBack) + " (max " + millis(result.slowestNanos) + ")";
    }

    private static String millis(long nanos) {
        return String.format(Locale.ROOT, "%.1f ms", nanos / 1e6);
    }
}
