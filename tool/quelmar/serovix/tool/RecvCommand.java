package quelmar.serovix.tool;

import java.io.IOException;
import java.io.OutputStream;
import java.util.concurrent.Callable;
import java.util.concurrent.TimeUnit;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;
import quelmar.io.SerialPort;
import quelmar.io.Timeouts;

@Command(name = "recv", description = "Writes what a port receives to a file, or standard output, "
        + "until N bytes came or the line went quiet; a progress bar on a terminal, a summary line "
        + "on standard error.")
final class RecvCommand implements Callable<Integer> {
    private static final int CHUNK = 16 * 1024;
    // How long one read waits before the idle gap is looked at again.
    private static final int POLL_MILLIS = 100;

    @Parameters(index = "0", paramLabel = "PORT")
    String portName;

    @Parameters(index = "1", paramLabel = "FILE|-", description = "Where to write; - for standard output.")
    String file;

    @Option(names = "--bytes", paramLabel = "N", description = "Stop after N bytes.")
    Long limit;

    @Option(names = "--idle", paramLabel = "MS", defaultValue = "2000",
            description = "Stop when no byte came for MS milliseconds once data has begun "
                    + "(default: ${DEFAULT-VALUE}).")
    int idleMillis;

    @Mixin
    LineOptions line;

    @Override
    public Integer call() throws IOException {
        if (limit != null && limit < 0) throw new IllegalArgumentException("--bytes must not be negative");
        if (idleMillis <= 0) throw new IllegalArgumentException("--idle must be more than 0 ms");
        try (SerialPort port = SerialPort.open(portName); OutputStream out = FileArgument.output(file)) {
            line.apply(port);
            port.setTimeouts(Timeouts.firstByteOrMillis(POLL_MILLIS));
            final long total = limit != null ? limit : ProgressBar.UNKNOWN;
            final Progress progress = new Progress(System.err, "received", total);
            final long idleNanos = TimeUnit.MILLISECONDS.toNanos(idleMillis);
            final byte[] chunk = new byte[CHUNK];
            long lastData = 0;
            while (limit == null || progress.done() < limit) {
                final int wanted = limit == null ? CHUNK : (int) Math.min(CHUNK, limit - progress.done());
                final int count = port.read(chunk, 0, wanted);
                final long now = System.nanoTime();
                if (count > 0) {
                    out.write(chunk, 0, count);
                    progress.advance(count);
                    lastData = now;
                } else if (progress.done() > 0 && now - lastData >= idleNanos) {
                    break;
                }
            }
            out.flush();
            // The idle gap that ended it is no part of the transfer.
            progress.finish(lastData);
        }
        return Main.OK;
    }
}
