package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Arrays;
import java.util.Collections;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class JsonTest {
    @ParameterizedTest
    @CsvSource(delimiter = '|', quoteCharacter = '`', value = {
        "/dev/ttyUSB0          | `\"/dev/ttyUSB0\"`",
        "`say \"hi\" \\ there` | `\"say \\\"hi\\\" \\\\ there\"`",
        "`a\tb`                | `\"a\\tb\"`",
        "`µ-Stecker`           | `\"µ-Stecker\"`",
    })
    void quotesStrings(String text, String expected) {
        assertEquals(expected, Json.string(text));
    }

    @Test
    void escapesEveryControlCharacter() {
        assertEquals("\"\\n\\r\\u0001\\u001f\"", Json.string("\n\r\u0001\u001f"));
        // DEL and C1 too, which JSON allows raw but a terminal would obey.
        assertEquals("\"\\u007f\\u0080\\u009b\u00a0\"", Json.string("\u007f\u0080\u009b\u00a0"));
        assertEquals("null", Json.string(null));
    }

    @Test
    void writesListsOfStrings() {
        assertEquals("[]", Json.strings(Collections.emptyList()));
        assertEquals("[\"a\", \"b\\\"\"]", Json.strings(Arrays.asList("a", "b\"")));
    }
}
