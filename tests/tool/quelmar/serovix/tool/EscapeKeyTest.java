package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

class EscapeKeyTest {
    @ParameterizedTest
    @CsvSource({"ctrl-], 29, Ctrl-]", "^], 29, Ctrl-]", "CTRL-A, 1, Ctrl-A", "ctrl-a, 1, Ctrl-A",
        "^t, 20, Ctrl-T", "ctrl-@, 0, Ctrl-@", "ctrl-_, 31, Ctrl-_"})
    void readsControlKeys(String text, int code, String name) {
        assertEquals(code, EscapeKey.parse(text));
        assertEquals(name, EscapeKey.name(code));
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "ctrl-", "ctrl-1", "ctrl-ab", "^", "]", "alt-a", "ctrl-`", "ctrl-é"})
    void refusesWhatIsNoControlKey(String text) {
        assertThrows(IllegalArgumentException.class, () -> EscapeKey.parse(text));
    }
}
