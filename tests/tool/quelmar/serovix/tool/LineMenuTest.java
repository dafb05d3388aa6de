package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class LineMenuTest {
    /**
     * Input as a console or a pipe hands it over, in words: CRLF, CR and LF for those bytes, SP for
     * a space, ^] for Ctrl-], | between the pieces that arrive apart, END for the end of the input;
     * any other word is typed as it is. Each action as in KeyboardMenuTest; what is only shown is
     * left out.
     */
    @ParameterizedTest(name = "{0}: {1}")
    @CsvSource(delimiter = ';', value = {
        // Exactly what was typed, then the line ending asked for; the console's CR LF never.
        "cr   ; hello CRLF                  ; send 68 65 6c 6c 6f 0d",
        "lf   ; hello CRLF                  ; send 68 65 6c 6c 6f 0a",
        "crlf ; hello CRLF                  ; send 68 65 6c 6c 6f 0d 0a",
        "cr   ; CRLF                        ; send 0d",
        "crlf ; a LF b CRLF                 ; send 61 0d 0a, send 62 0d 0a",
        "cr   ; a SP b SP CRLF              ; send 61 20 62 20 0d",
        // A line that arrives in pieces goes once it ends; so does one whose CR LF is split.
        "cr   ; he | llo CR | LF            ; send 68 65 6c 6c 6f 0d",
        // A CR inside the line is part of what was typed.
        "lf   ; a CR b CRLF                 ; send 61 0d 62 0a",
        // Commands: ~ or the escape key first on a line; nothing of them reaches the port.
        "cr   ; ~d CRLF ~r CRLF ~b CRLF     ; TOGGLE_DTR, TOGGLE_RTS, SEND_BREAK",
        "cr   ; ~m CRLF ~h CRLF ~. CRLF     ; SHOW_MODEM_LINES, TOGGLE_HEX, QUIT",
        "cr   ; ~q CRLF ^]q CRLF ^]m CRLF   ; QUIT, QUIT, SHOW_MODEM_LINES",
        "cr   ; ~s SP 9600 CRLF ~s115200 CRLF ; baud 9600, baud 115200",
        "cr   ; ~s CRLF ~s96x CRLF ~s1234567890 CRLF ~x CRLF ~? CRLF ~ CRLF ; ",
        // Doubled, the first goes and the rest is sent; ~ anywhere else is text like any other.
        "cr   ; ~~d CRLF ^]^]q CRLF a~. CRLF ; send 7e 64 0d, send 1d 71 0d, send 61 7e 2e 0d",
        // A last line without its end still goes.
        "crlf ; a CRLF b | END              ; send 61 0d 0a, send 62 0d 0a",
        "crlf ; a CRLF END                  ; send 61 0d 0a",
    })
    void turnsLinesIntoActions(String lineEnding, String input, String expected) {
        final LineMenu menu = new LineMenu(LineEnding.valueOf(lineEnding.toUpperCase()), EscapeKey.parse(EscapeKey.DEFAULT));
        final List<String> actions = new ArrayList<>();
        final ByteArrayOutputStream piece = new ByteArrayOutputStream();
        for (String word : (input + " |").split(" +")) {
            if (word.equals("|") || word.equals("END")) {
                note(menu.typed(piece.toByteArray()), actions);
                piece.reset();
                if (word.equals("END")) note(menu.ended(), actions);
                continue;
            }
            final String bytes = word.equals("CRLF") ? "\r\n" : word.equals("CR") ? "\r" : word.equals("LF") ? "\n"
                    : word.equals("SP") ? " " : word.replace("^]", "\u001d");
            piece.writeBytes(bytes.getBytes(StandardCharsets.US_ASCII));
        }
        assertEquals(expected == null ? "" : expected, String.join(", ", actions));
    }

    private static void note(List<KeyboardMenu.Action> taken, List<String> actions) {
        for (KeyboardMenu.Action action : taken) {
            if (!(action instanceof KeyboardMenu.Show)) actions.add(KeyboardMenuTest.describe(action));
        }
    }
}
