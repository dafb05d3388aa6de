package quelmar.serovix.tool;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The keys typed at the terminal, one at a time: passed on to the port, or, after the escape key,
 * a choice from the menu. Pure, so that every path through it can be tried without a keyboard.
 */
final class KeyboardMenu implements KeyInput {
    private static final int ENTER = '\r';
    private static final int NEWLINE = '\n';
    private static final int BACKSPACE = 0x08;
    private static final int DELETE = 0x7f;
    private static final int ESC = 0x1b;
    private static final int CTRL_C = 0x03;
    // What follows Esc in what an arrow or function key sends (CSI, SS3), and the range of the
    // byte that ends it.
    private static final int CSI = '[';
    private static final int SS3 = 'O';
    private static final int FINAL_FIRST = 0x40;
    private static final int FINAL_LAST = 0x7e;
    private static final int MAX_DIGITS = 9;

    /** What a key asks for. */
    interface Action {}

    /** Bytes for the port. */
    record Send(byte[] bytes) implements Action {}

    /** Text for the screen only. */
    record Show(String text) implements Action {}

    record ChangeBaudRate(int rate) implements Action {}

    enum Command implements Action { TOGGLE_DTR, TOGGLE_RTS, SEND_BREAK, SHOW_MODEM_LINES, TOGGLE_HEX, QUIT }

    static final Action NOTHING = new Show("");
    private static final Action RATE_UNCHANGED = new Show("\n[serovix] baud rate unchanged\n");

    private enum State { TYPING, MENU, BAUD_RATE, AFTER_ESC, IN_KEY_SEQUENCE }

    private final LineEnding lineEnding;
    /** The key that opens the menu; pressed twice, it goes to the port itself. */
    private final int escape;
    private final String menu;
    private State state = State.TYPING;
    private final StringBuilder digits = new StringBuilder();

    KeyboardMenu(LineEnding lineEnding, int escape) {
        this.lineEnding = lineEnding;
        this.escape = escape;
        final String name = EscapeKey.name(escape);
        this.menu = "\n[serovix] d DTR  r RTS  b break  m modem lines  s baud rate  h hex  q quit  "
                + name + " send " + name + "  other keys: back\n";
    }

    @Override
    public List<Action> typed(byte[] keys) {
        final List<Action> actions = new ArrayList<>(keys.length);
        for (byte key : keys) actions.add(press(key & 0xff));
        return actions;
    }

    /** A raw keyboard keeps no part of a line: nothing is left to do at the end. */
    @Override
    public List<Action> ended() {
        return Collections.emptyList();
    }

    Action press(int key) {
        switch (state) {
            case MENU:
                return choose(key);
            case BAUD_RATE:
                return typeBaudRate(key);
            case AFTER_ESC:
                return afterEsc(key);
            case IN_KEY_SEQUENCE:
                if (key >= FINAL_FIRST && key <= FINAL_LAST) state = State.TYPING;
                return NOTHING;
            default:
                return type(key);
        }
    }

    private Action type(int key) {
        if (key == escape) {
            state = State.MENU;
            return new Show(menu);
        }
        if (key == ENTER) return new Send(lineEnding.bytes());
        return new Send(new byte[] {(byte) key});
    }

    private Action choose(int key) {
        state = State.TYPING;
        if (key == escape) return new Send(new byte[] {(byte) escape});
        switch (key) {
            case 'd': return Command.TOGGLE_DTR;
            case 'r': return Command.TOGGLE_RTS;
            case 'b': return Command.SEND_BREAK;
            case 'm': return Command.SHOW_MODEM_LINES;
            case 'h': return Command.TOGGLE_HEX;
            case 'q': return Command.QUIT;
            case 's':
                state = State.BAUD_RATE;
                digits.setLength(0);
                return new Show("baud rate (Enter sets it; Esc or Ctrl-C cancels): ");
            default: return new Show("[serovix] back\n");
        }
    }

    /** Every key is the prompt's own: none goes to the port, whatever it is. */
    private Action typeBaudRate(int key) {
        if (key >= '0' && key <= '9') {
            if (digits.length() == MAX_DIGITS) return NOTHING;
            digits.append((char) key);
            return new Show(String.valueOf((char) key));
        }
        if (key == BACKSPACE || key == DELETE) {
            if (digits.isEmpty()) return NOTHING;
            digits.setLength(digits.length() - 1);
            return new Show("\b \b");
        }
        if (key == ENTER || key == NEWLINE) {
            state = State.TYPING;
            return digits.isEmpty() ? RATE_UNCHANGED : new ChangeBaudRate(Integer.parseInt(digits.toString()));
        }
        if (key == ESC || key == CTRL_C || key == escape) {
            state = key == ESC ? State.AFTER_ESC : State.TYPING;
            return RATE_UNCHANGED;
        }
        return NOTHING;
    }

    /** Esc cancelled the prompt; when it began an arrow or function key, the rest of that goes too. */
    private Action afterEsc(int key) {
        if (key == CSI || key == SS3) {
            state = State.IN_KEY_SEQUENCE;
            return NOTHING;
        }
        state = State.TYPING;
        return type(key);
    }
}
