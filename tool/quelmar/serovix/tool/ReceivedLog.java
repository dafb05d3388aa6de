package quelmar.serovix.tool;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.time.LocalDateTime;

/**
 * What the port sent, appended to a file: byte for byte as it came, or each line after its local
 * time. Unbuffered, so that the file holds everything received however the terminal ends.
 */
final class ReceivedLog implements AutoCloseable {
    private final OutputStream out;
    // Null for the bytes as they came.
    private final TimestampedLines stamps;

    private ReceivedLog(OutputStream out, TimestampedLines stamps) {
        this.out = out;
        this.stamps = stamps;
    }

    static ReceivedLog append(Path file, boolean timestamps) throws IOException {
        return new ReceivedLog(Files.newOutputStream(file, StandardOpenOption.CREATE, StandardOpenOption.APPEND),
                timestamps ? new TimestampedLines() : null);
    }

    synchronized void write(byte[] data) throws IOException {
        out.write(stamps == null ? data : stamps.add(data, LocalDateTime.now()));
    }

    @Override
    public synchronized void close() throws IOException {
        out.close();
    }
}
