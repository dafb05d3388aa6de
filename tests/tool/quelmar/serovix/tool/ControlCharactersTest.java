package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class ControlCharactersTest {
    static Stream<Arguments> texts() {
        return Stream.of(
                Arguments.of("FT232R USB UART", "FT232R USB UART"),
                // Erasing the row and writing another, a window title (OSC ... BEL), C1's own CSI.
                Arguments.of("\u001b[2K\rfake row", "\\x1b[2K\\rfake row"),
                Arguments.of("\u001b]0;owned\u0007", "\\x1b]0;owned\\x07"),
                Arguments.of("A\u009b2JB", "A\\x9b2JB"),
                Arguments.of("NUL\u0000 DEL\u007f tab\t nl\n", "NUL\\x00 DEL\\x7f tab\\t nl\\n"),
                Arguments.of("last C0 \u001f, first C1 \u0080", "last C0 \\x1f, first C1 \\x80"),
                // Printable: the first character after C1, any script, emoji; backslashes as they are.
                Arguments.of("\u00a0 µ-Stecker Привет \ud83d\udd0c", "\u00a0 µ-Stecker Привет \ud83d\udd0c"),
                Arguments.of("\\\\.\\CNCA0", "\\\\.\\CNCA0"));
    }

    @ParameterizedTest
    @MethodSource("texts")
    void escapesC0DeleteAndC1Only(String text, String printed) {
        assertEquals(printed, ControlCharacters.escape(text));
    }

    @Test
    void printsNothingForNoText() {
        assertEquals("", ControlCharacters.escape(null));
    }
}
