package quelmar.serovix.tool;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * Keys that come a line at a time, where the keyboard cannot be made raw: a Windows console,
 * which hands a line over with CR LF once Enter is pressed, or input from a pipe or a file. Each
 * line goes to the port as it was typed, followed by the line ending chosen; its own end (LF, or
 * CR LF) does not. A line that starts with ~ (or with the escape key) is a command for the
 * terminal instead: "~?" lists them, "~." quits; doubled, it sends the line without the first.
 * A last line without its end counts as a line. Pure, like {@link KeyboardMenu}.
 */
final class LineMenu implements KeyInput {
    static final char COMMAND = '~';
    private static final byte NEWLINE = '\n';
    private static final byte ENTER = '\r';
    private static final int MAX_DIGITS = 9;

    private final LineEnding lineEnding;
    private final int escape;
    private final String help;
    private final ByteArrayOutputStream line = new ByteArrayOutputStream();

    LineMenu(LineEnding lineEnding, int escape) {
        this.lineEnding = lineEnding;
        this.escape = escape;
        this.help = "[serovix] ~d DTR  ~r RTS  ~b break  ~m modem lines  ~s RATE baud rate  ~h hex  "
                + "~. quit  ~~ sends a line that starts with ~  (" + EscapeKey.name(escape)
                + " serves as ~ too)\n";
    }

    @Override
    public List<KeyboardMenu.Action> typed(byte[] keys) {
        final List<KeyboardMenu.Action> actions = new ArrayList<>();
        for (byte key : keys) {
            if (key == NEWLINE) {
                actions.add(endOfLine());
            } else {
                line.write(key);
            }
        }
        return actions;
    }

    @Override
    public List<KeyboardMenu.Action> ended() {
        return line.size() == 0 ? Collections.emptyList() : Collections.singletonList(endOfLine());
    }

    /** The line typed, without the CR a console puts before the LF. */
    private KeyboardMenu.Action endOfLine() {
        byte[] typed = line.toByteArray();
        line.reset();
        if (typed.length > 0 && typed[typed.length - 1] == ENTER) typed = Arrays.copyOf(typed, typed.length - 1);
        final boolean command = typed.length > 0 && (typed[0] == COMMAND || (typed[0] & 0xff) == escape);
        if (!command) return send(typed, 0);
        if (typed.length > 1 && typed[1] == typed[0]) return send(typed, 1);
        return command(new String(typed, 1, typed.length - 1, StandardCharsets.ISO_8859_1).trim());
    }

    private KeyboardMenu.Action send(byte[] typed, int from) {
        final byte[] ending = lineEnding.bytes();
        final byte[] bytes = Arrays.copyOfRange(typed, from, typed.length + ending.length);
        System.arraycopy(ending, 0, bytes, typed.length - from, ending.length);
        return new KeyboardMenu.Send(bytes);
    }

    private KeyboardMenu.Action command(String text) {
        switch (text) {
            case "": case "?": return new KeyboardMenu.Show(help);
            case ".": case "q": return KeyboardMenu.Command.QUIT;
            case "d": return KeyboardMenu.Command.TOGGLE_DTR;
            case "r": return KeyboardMenu.Command.TOGGLE_RTS;
            case "b": return KeyboardMenu.Command.SEND_BREAK;
            case "m": return KeyboardMenu.Command.SHOW_MODEM_LINES;
            case "h": return KeyboardMenu.Command.TOGGLE_HEX;
            default:
                if (text.startsWith("s")) return baudRate(text.substring(1).trim());
                return new KeyboardMenu.Show("[serovix] no such command: " + COMMAND
                        + ControlCharacters.escape(text) + " (~? lists them)\n");
        }
    }

    private static KeyboardMenu.Action baudRate(String digits) {
        if (digits.isEmpty() || digits.length() > MAX_DIGITS || !digits.chars().allMatch(c -> c >= '0' && c <= '9')) {
            return new KeyboardMenu.Show("[serovix] ~s takes a baud rate in digits, such as ~s 9600\n");
        }
        return new KeyboardMenu.ChangeBaudRate(Integer.parseInt(digits));
    }
}
