package quelmar.serovix.tool;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Path;
import java.util.concurrent.Callable;
import java.util.concurrent.TimeUnit;
import picocli.CommandLine.ArgGroup;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
import quelmar.io.Timeouts;

@Command(name = "recv", description = "Writes what a port receives to a file, or standard output, "
        + "until N bytes came or the line went quiet; or receives a file over XMODEM, or a batch of "
        + "files over YMODEM into a folder. A progress bar on a terminal, a summary line on standard error.")
final class RecvCommand implements Callable<Integer> {
    private static final int CHUNK = 16 * 1024;
    // How long one read waits before the idle gap is looked at again.
    private static final int POLL_MILLIS = 100;
    private static final int DEFAULT_IDLE_MILLIS = 2000;

    @Parameters(index = "0", paramLabel = "PORT", completionCandidates = CompletionValues.Ports.class)
    String portName;

    @Parameters(index = "1", paramLabel = "FILE|-|FOLDER",
            description = "Where to write; - for standard output; with --ymodem, the folder the files go in.")
    Path file;

    @ArgGroup(exclusive = true)
    Protocol protocol;

    @Option(names = "--checksum", description = "XMODEM: ask for the checksum, not CRC-16.")
    boolean checksumOnly;

    @Option(names = "--force", description = "YMODEM: let a received file replace one of its name.")
    boolean replace;

    @Mixin
    ModemOptions modem;

    @Option(names = "--bytes", paramLabel = "N", description = "Stop after N bytes.")
    Long limit;

    @Option(names = "--idle", paramLabel = "MS", defaultValue = "" + DEFAULT_IDLE_MILLIS,
            description = "Stop when no byte came for MS milliseconds once data has begun "
                    + "(default: ${DEFAULT-VALUE}).")
    int idleMillis;

    @Mixin
    LineOptions line;

    static final class Protocol {
        @Option(names = "--xmodem", description = "XMODEM, CRC-16 or (if the sender cannot) checksum; "
                + "the file keeps the filling of the last block.")
        boolean xmodem;

        @Option(names = "--ymodem", description = "YMODEM: each file under the name the far end gives, "
                + "cut to its length, with its time.")
        boolean ymodem;
    }

    @Override
    public Integer call() throws IOException {
        if (protocol != null) return receiveFiles();
        if (limit != null && limit < 0) throw new IllegalArgumentException("--bytes must not be negative");
        if (idleMillis <= 0) throw new IllegalArgumentException("--idle must be more than 0 ms");
        try (SerialPort port = SerialPort.open(portName); OutputStream out = FileArgument.output(file);
                SignalStop stop = SignalStop.closing(port)) {
            line.apply(port);
            port.setTimeouts(Timeouts.firstByteOrMillis(POLL_MILLIS));
            final Progress progress = new Progress(System.err, "received", limit != null ? limit : ProgressBar.UNKNOWN);
            receive(port, out, progress, stop);
            // The idle gap that ended it is no part of the transfer.
            progress.finish(progress.lastAdvanced());
        }
        return Main.OK;
    }

    private int receiveFiles() throws IOException {
        if (limit != null || idleMillis != DEFAULT_IDLE_MILLIS) {
            throw new IllegalArgumentException("--bytes and --idle are for raw transfers: XMODEM and YMODEM end themselves");
        }
        if (file.toString().equals("-")) throw new IllegalArgumentException("XMODEM and YMODEM receive into files only");
        if (checksumOnly && protocol.ymodem) throw new IllegalArgumentException("--checksum is for XMODEM: YMODEM is CRC-16 only");
        if (replace && !protocol.ymodem) throw new IllegalArgumentException("--force is for YMODEM: --xmodem replaces the FILE it is given");
        final ModemTiming timing = modem.timing();
        try (SerialPort port = SerialPort.open(portName)) {
            line.apply(port);
            if (protocol.ymodem) {
                PortLink.run(port, link -> ModemReceive.ymodem(link, file, replace, timing));
            } else {
                PortLink.run(port, link -> ModemReceive.xmodem(link, file, checksumOnly, timing));
            }
        }
        return Main.OK;
    }

    /** Until the limit, the idle gap or a stop; every chunk is written as it comes. */
    private void receive(SerialPort port, OutputStream out, Progress progress, SignalStop stop)
            throws IOException {
        final long idleNanos = TimeUnit.MILLISECONDS.toNanos(idleMillis);
        final byte[] chunk = new byte[CHUNK];
        while (limit == null || progress.done() < limit) {
            final int wanted = limit == null ? CHUNK : (int) Math.min(CHUNK, limit - progress.done());
            final int count;
            try {
                count = port.read(chunk, 0, wanted);
            } catch (SerialPortException e) {
                if (stop.stopping()) return;
                throw e;
            }
            if (count > 0) {
                out.write(chunk, 0, count);
                progress.advance(count);
            } else if (progress.done() > 0 && System.nanoTime() - progress.lastAdvanced() >= idleNanos) {
                return;
            }
        }
    }
}
