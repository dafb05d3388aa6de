package quelmar.serovix.tool;

import java.util.Locale;

/** The key that opens the terminal's menu: a control key, written "ctrl-]" or "^]". */
final class EscapeKey {
    static final String DEFAULT = "ctrl-]";
    // Ctrl with a key from @ to _ (the letters among them) sends that key's code without 0x40.
    private static final int CONTROL_BITS = 0x1f;
    private static final int SHIFTED = 0x40;

    private EscapeKey() {}

    /** The byte the key sends: "ctrl-]" 0x1d, "ctrl-a" 0x01. */
    static int parse(String text) {
        final String lower = text.toLowerCase(Locale.ROOT);
        final String key = lower.startsWith("ctrl-") ? text.substring(5)
                : lower.startsWith("^") ? text.substring(1) : "";
        final char upper = key.length() == 1 ? Character.toUpperCase(key.charAt(0)) : 0;
        if (upper < '@' || upper > '_') {
            throw new IllegalArgumentException("\"" + text + "\" is no control key: write ctrl-] or ^A, "
                    + "a letter or one of @[\\]^_ after ctrl- or ^");
        }
        return upper & CONTROL_BITS;
    }

    /** "Ctrl-]", as a person reads it. */
    static String name(int key) {
        return "Ctrl-" + (char) (key | SHIFTED);
    }
}
