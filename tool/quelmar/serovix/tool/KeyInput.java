package quelmar.serovix.tool;

import java.util.List;

/** What the terminal makes of the keys that come in: bytes for the port, text, or the menu's commands. */
interface KeyInput {
    /** The actions the keys ask for, in order; keys not yet complete wait for the next call. */
    List<KeyboardMenu.Action> typed(byte[] keys);

    /** The actions of what was left when the input ended. */
    List<KeyboardMenu.Action> ended();
}
