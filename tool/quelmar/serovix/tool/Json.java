package quelmar.serovix.tool;

import java.util.List;

/**
 * The little JSON the tool writes: strings, numbers, null and lists of strings. DEL and the C1
 * controls are escaped too, though JSON allows them raw, so that the output is safe on a terminal.
 */
final class Json {
    private Json() {}

    static String string(String text) {
        if (text == null) return "null";
        final StringBuilder out = new StringBuilder(text.length() + 2).append('"');
        for (int i = 0; i < text.length(); i++) {
            final char c = text.charAt(i);
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                default:
                    if (ControlCharacters.isControl(c)) out.append(String.format("\\u%04x", (int) c));
                    else out.append(c);
            }
        }
        return out.append('"').toString();
    }

    static String strings(List<String> texts) {
        final StringBuilder out = new StringBuilder("[");
        for (String text : texts) {
            if (out.length() > 1) out.append(", ");
            out.append(string(text));
        }
        return out.append(']').toString();
    }
}
