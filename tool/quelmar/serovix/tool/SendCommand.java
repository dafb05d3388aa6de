package quelmar.serovix.tool;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.Callable;
import picocli.CommandLine.ArgGroup;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;
import quelmar.io.SerialPort;
import quelmar.io.Timeouts;

@Command(name = "send", description = "Sends a file, or standard input, to a port as it is, or over "
        + "XMODEM or YMODEM; a progress bar on a terminal, a summary line on standard error.")
final class SendCommand implements Callable<Integer> {
    private static final int CHUNK = 16 * 1024;

    @Parameters(index = "0", paramLabel = "PORT", completionCandidates = CompletionValues.Ports.class)
    String portName;

    @Parameters(index = "1..*", arity = "1..*", paramLabel = "FILE|-",
            description = "The file to send; - for standard input. --ymodem takes several files.")
    List<Path> files;

    @ArgGroup(exclusive = true)
    Protocol protocol;

    @Mixin
    ModemOptions modem;

    @Mixin
    LineOptions line;

    static final class Protocol {
        @Option(names = "--xmodem", description = "XMODEM, 128-byte blocks, CRC-16 or checksum as the receiver asks.")
        boolean xmodem;

        @Option(names = "--xmodem-1k", description = "XMODEM with 1 KiB blocks.")
        boolean xmodem1k;

        @Option(names = "--ymodem", description = "YMODEM: a batch of files, each with its name, length and time.")
        boolean ymodem;
    }

    @Override
    public Integer call() throws IOException {
        final boolean batch = protocol != null && protocol.ymodem;
        if (!batch && files.size() > 1) throw new IllegalArgumentException("only --ymodem sends several files");
        final ModemTiming timing = modem.timing();
        try (SerialPort port = SerialPort.open(portName)) {
            line.apply(port);
            if (protocol == null) {
                sendRaw(port, files.get(0));
            } else if (batch) {
                PortLink.run(port, link -> ModemSend.ymodem(link, files, timing));
            } else {
                final int blockSize = protocol.xmodem1k ? Block.LONG : Block.SHORT;
                PortLink.run(port, link -> ModemSend.xmodem(link, files.get(0), blockSize, timing));
            }
        }
        return Main.OK;
    }

    private static void sendRaw(SerialPort port, Path file) throws IOException {
        try (InputStream in = FileArgument.input(file)) {
            port.setTimeouts(Timeouts.blocking());
            final Progress progress = new Progress(System.err, "sent", FileArgument.size(file));
            final byte[] chunk = new byte[CHUNK];
            for (int count; (count = in.read(chunk)) > 0; ) {
                port.write(chunk, 0, count);
                progress.advance(count);
            }
            // Done when the bytes have left, not when they were handed over.
            port.drain();
            progress.finish(System.nanoTime());
        }
    }
}
