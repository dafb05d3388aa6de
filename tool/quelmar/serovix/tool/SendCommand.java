package quelmar.serovix.tool;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;
import java.util.concurrent.Callable;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Parameters;
import quelmar.io.SerialPort;
import quelmar.io.Timeouts;

@Command(name = "send", description = "Sends a file, or standard input, to a port as it is; "
        + "a progress bar on a terminal, a summary line on standard error.")
final class SendCommand implements Callable<Integer> {
    private static final int CHUNK = 16 * 1024;

    @Parameters(index = "0", paramLabel = "PORT", completionCandidates = CompletionValues.Ports.class)
    String portName;

    @Parameters(index = "1", paramLabel = "FILE|-", description = "The file to send; - for standard input.")
    Path file;

    @Mixin
    LineOptions line;

    @Override
    public Integer call() throws IOException {
        try (InputStream in = FileArgument.input(file); SerialPort port = SerialPort.open(portName)) {
            line.apply(port);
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
        return Main.OK;
    }
}
