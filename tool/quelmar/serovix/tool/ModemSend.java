package quelmar.serovix.tool;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/** `send --xmodem`, `--xmodem-1k` and `--ymodem`: files to a port, with a progress bar and summary for each. */
final class ModemSend {
    private ModemSend() {}

    /** One file (or standard input) over XMODEM in blocks of `blockSize`. */
    static void xmodem(ModemLink link, Path file, int blockSize, ModemTiming timing) throws IOException {
        try (InputStream in = FileArgument.input(file)) {
            final ModemSender sender = new ModemSender(link, timing);
            final Progress progress = new Progress(System.err, "sent", FileArgument.size(file));
            sender.sendXmodem(in, blockSize, progress::advance);
            progress.finish(System.nanoTime());
        }
    }

    /** Files as one YMODEM batch, each under its own name (without its folder), length and time. */
    static void ymodem(ModemLink link, List<Path> files, ModemTiming timing) throws IOException {
        for (Path file : files) {
            if (!Files.isRegularFile(file)) throw new IllegalArgumentException(file + ": YMODEM sends files only");
        }
        final ModemSender sender = new ModemSender(link, timing);
        for (Path file : files) {
            final String name = file.getFileName().toString();
            final YmodemHeader header = new YmodemHeader(name, Files.size(file),
                    Files.getLastModifiedTime(file).toMillis() / 1000);
            try (InputStream in = Files.newInputStream(file)) {
                final Progress progress = new Progress(System.err, name + ": sent", header.size());
                sender.sendYmodemFile(header, in, progress::advance);
                progress.finish(System.nanoTime());
            }
        }
        sender.endYmodemBatch();
    }
}
