package quelmar.serovix.tool;

/**
 * What a device or a server sent, made safe to print: its control characters (C0, DEL and C1),
 * which a terminal would take as commands (move the cursor, erase rows, set the window title),
 * written out as \r, \n, \t or \xNN instead. Everything else, backslashes included, stays as it is.
 */
final class ControlCharacters {
    private static final int C0_END = 0x20;
    private static final int DELETE = 0x7f;
    private static final int C1_END = 0xa0;

    private ControlCharacters() {}

    /** C0 (U+0000 to U+001F), DEL (U+007F) and C1 (U+0080 to U+009F). */
    static boolean isControl(int c) {
        return c < C0_END || (c >= DELETE && c < C1_END);
    }

    /** The text with each control character escaped; null as "". */
    static String escape(String text) {
        if (text == null) return "";
        if (text.chars().noneMatch(ControlCharacters::isControl)) return text;
        final StringBuilder out = new StringBuilder(text.length() + 8);
        for (int i = 0; i < text.length(); i++) {
            final char c = text.charAt(i);
            switch (c) {
                case '\r': out.append("\\r"); break;
                case '\n': out.append("\\n"); break;
                case '\t': out.append("\\t"); break;
                default:
                    if (isControl(c)) out.append(String.format("\\x%02x", (int) c));
                    else out.append(c);
            }
        }
        return out.toString();
    }
}
