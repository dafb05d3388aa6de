package quelmar.serovix.tool;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.time.LocalDateTime;
import java.time.format.DateTimeFormatter;

/**
 * Received bytes with each line after the local time it began at, "[2026-12-21 11:26:01.123] ":
 * a line begins with the first byte after a line feed, so it is stamped when it starts to come,
 * and nothing is stamped until it does. The bytes themselves pass as they are.
 */
final class TimestampedLines {
    private static final DateTimeFormatter STAMP = DateTimeFormatter.ofPattern("'['uuuu-MM-dd HH:mm:ss.SSS'] '");

    private boolean atLineStart = true;

    /** `data` as it came at `time`, with the stamps of the lines that begin in it. */
    byte[] add(byte[] data, LocalDateTime time) {
        final byte[] stamp = STAMP.format(time).getBytes(StandardCharsets.US_ASCII);
        final ByteArrayOutputStream out = new ByteArrayOutputStream(data.length + stamp.length);
        for (byte b : data) {
            if (atLineStart) out.write(stamp, 0, stamp.length);
            out.write(b);
            atLineStart = b == '\n';
        }
        return out.toByteArray();
    }
}
