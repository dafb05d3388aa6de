package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class KeyboardMenuTest {
    /**
     * Keys are written with ^X for Ctrl-X (^[ is Esc), ~ for Enter and < for Delete; each action as
     * "send" and its bytes, a command's name, or "baud" and the rate. What is only shown on the
     * screen is left out.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "cr   | ab~        | send 61, send 62, send 0d",
        "lf   | a~         | send 61, send 0a",
        "crlf | ~          | send 0d 0a",
        "cr   | ^]d^]r     | TOGGLE_DTR, TOGGLE_RTS",
        "cr   | ^]b^]m^]h  | SEND_BREAK, SHOW_MODEM_LINES, TOGGLE_HEX",
        "cr   | x^]qy      | send 78, QUIT, send 79",
        // Twice, the escape key goes to the port; any other key after it closes the menu.
        "cr   | ^]^]a      | send 1d, send 61",
        "cr   | ^]xd       | send 64",
        "cr   | ^]s115200~ | baud 115200",
        "cr   | ^]s96000<~d| baud 9600, send 64",
        "cr   | ^]s<<96~   | baud 96",
        // Every key typed at the prompt is the prompt's: what is not a digit goes nowhere.
        "cr   | ^]sabc~d   | send 64",
        "cr   | ^]s1x2~    | baud 12",
        "cr   | ^]s^Z -~d   | send 64",
        // Enter with no digits, Esc, Ctrl-C or the escape key leave the rate as it was.
        "cr   | ^]s~a      | send 61",
        "cr   | ^]s12^]a   | send 61",
        "cr   | ^]s12^[a   | send 61",
        "cr   | ^]s12^Ca   | send 61",
        // An arrow or function key cancels like Esc, and the rest of what it sends goes too.
        "cr   | ^]s12^[[Aa | send 61",
        "cr   | ^]s^[[1;5Ca | send 61",
        "cr   | ^]s^[OPa   | send 61",
        // Nine digits at most: more would not fit the rate.
        "cr   | ^]s1234567890~ | baud 123456789",
        // Another escape key: Ctrl-] is then a key like any other.
        "cr   | ^]^Aq      | send 1d, QUIT",
        "cr   | ^A^A       | send 01",
    })
    void turnsKeysIntoActions(String lineEnding, String keys, String expected) {
        final int escape = keys.contains("^A") ? EscapeKey.parse("ctrl-a") : EscapeKey.parse(EscapeKey.DEFAULT);
        final KeyboardMenu menu = new KeyboardMenu(LineEnding.valueOf(lineEnding.toUpperCase()), escape);
        final List<String> actions = new ArrayList<>();
        final String typed = keys.replace("^]", "\u001d").replace("^A", "\u0001")
                .replace("^[", "\u001b").replace("^C", "\u0003").replace("^Z", "\u001a")
                .replace('~', '\r').replace('<', '\u007f');
        for (byte key : typed.getBytes(StandardCharsets.US_ASCII)) {
            final KeyboardMenu.Action action = menu.press(key & 0xff);
            if (!(action instanceof KeyboardMenu.Show)) actions.add(describe(action));
        }
        assertEquals(expected, String.join(", ", actions));
    }

    static String describe(KeyboardMenu.Action action) {
        if (action instanceof KeyboardMenu.Send send) {
            final StringBuilder text = new StringBuilder("send");
            for (byte b : send.bytes()) text.append(String.format(" %02x", b));
            return text.toString();
        }
        if (action instanceof KeyboardMenu.ChangeBaudRate change) return "baud " + change.rate();
        return action.toString();
    }
}
