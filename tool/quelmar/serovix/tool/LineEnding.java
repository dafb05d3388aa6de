package quelmar.serovix.tool;

import java.nio.charset.StandardCharsets;

/** What the Enter key sends to the port. */
enum LineEnding {
    CR("\r"),
    LF("\n"),
    CRLF("\r\n");

    private final byte[] bytes;

    LineEnding(String text) {
        this.bytes = text.getBytes(StandardCharsets.US_ASCII);
    }

    byte[] bytes() {
        return bytes.clone();
    }
}
