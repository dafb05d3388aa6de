package quelmar.serovix.tool;

import java.nio.charset.StandardCharsets;

/** What the Enter key sends to the port. */
enum LineEnding {
    CR("\r", "CR"),
    LF("\n", "LF"),
    CRLF("\r\n", "CR LF");

    private final byte[] bytes;
    private final String words;

    LineEnding(String text, String words) {
        this.bytes = text.getBytes(StandardCharsets.US_ASCII);
        this.words = words;
    }

    /** "CR LF", as a person reads it. */
    String words() {
        return words;
    }

    byte[] bytes() {
        return bytes.clone();
    }
}
