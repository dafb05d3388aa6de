package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;
import java.time.LocalDateTime;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class TimestampedLinesTest {
    private static final LocalDateTime FIRST = LocalDateTime.of(2026, 12, 21, 11, 26, 1, 123_456_789);
    private static final LocalDateTime LATER = LocalDateTime.of(2026, 12, 21, 11, 26, 2, 5_000_000);

    /**
     * Two chunks, the first at FIRST, the second at LATER; in the expected log, A is FIRST's
     * stamp and B is LATER's, ~ a line feed and ^ a carriage return.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "one~    | two~    | Aone~Btwo~",
        // A line is stamped when it begins to come, not when it ends.
        "on      | e~two   | Aone~Btwo",
        "one~tw  | o~      | Aone~Atwo~",
        // A line feed at the end of a chunk: the next line waits for its first byte.
        "one^~   | ~       | Aone^~B~",
        "~~      | x       | A~A~Bx",
    })
    void stampsEachLineWithTheTimeItBegan(String first, String second, String expected) {
        final TimestampedLines lines = new TimestampedLines();
        final String log = text(lines.add(bytes(first), FIRST)) + text(lines.add(bytes(second), LATER));
        assertEquals(expected.replace("A", "[2026-12-21 11:26:01.123] ").replace("B", "[2026-12-21 11:26:02.005] ")
                .replace('~', '\n').replace('^', '\r'), log);
    }

    @org.junit.jupiter.api.Test
    void passesEveryByteAsItIs() {
        final byte[] all = new byte[256];
        for (int i = 0; i < all.length; i++) all[i] = (byte) i;
        final byte[] log = new TimestampedLines().add(all, FIRST);
        final int stamps = 2;  // the first line, and the one after the line feed 0x0a
        assertEquals(all.length + stamps * "[2026-12-21 11:26:01.123] ".length(), log.length);
        assertEquals(new String(all, StandardCharsets.ISO_8859_1),
                new String(log, StandardCharsets.ISO_8859_1).replace("[2026-12-21 11:26:01.123] ", ""));
    }

    private static byte[] bytes(String keys) {
        return keys.replace('~', '\n').replace('^', '\r').getBytes(StandardCharsets.ISO_8859_1);
    }

    private static String text(byte[] log) {
        return new String(log, StandardCharsets.ISO_8859_1);
    }
}
