package quelmar.serovix.tool;

/**
 * Received bytes in rows of sixteen hex pairs, each row ending with its printable characters.
 * Pairs are shown as the bytes arrive, so the view is the same however the stream was cut.
 */
final class HexView {
    static final int ROW = 16;
    private static final char[] DIGITS = "0123456789abcdef".toCharArray();

    private final StringBuilder characters = new StringBuilder(ROW);

    String show(byte[] data, int offset, int length) {
        final StringBuilder text = new StringBuilder(length * 3 + ROW + 4);
        for (int i = offset; i < offset + length; i++) {
            final int value = data[i] & 0xff;
            if (!characters.isEmpty()) text.append(' ');
            text.append(DIGITS[value >> 4]).append(DIGITS[value & 0xf]);
            characters.append(value >= 0x20 && value < 0x7f ? (char) value : '.');
            if (characters.length() == ROW) text.append(endRow());
        }
        return text.toString();
    }

    /** Ends a row begun, so that what follows starts on a line of its own. */
    String finishRow() {
        if (characters.isEmpty()) return "";
        final int missing = ROW - characters.length();
        return " ".repeat(missing * 3) + endRow();
    }

    private String endRow() {
        final String row = "  " + characters + "\n";
        characters.setLength(0);
        return row;
    }
}
