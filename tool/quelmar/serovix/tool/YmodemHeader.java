package quelmar.serovix.tool;

import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * What YMODEM's block 0 says of a file: its name, NUL, then its length in decimal and optionally
 * its modification time (octal seconds since 1970), separated by spaces, NUL filled. A block 0
 * with an empty name ends the batch.
 *
 * @param name the file's name, without a directory; empty at the end of a batch
 * @param size the file's length, or {@link #UNKNOWN}
 * @param modified seconds since 1970, or {@link #UNKNOWN}
 */
record YmodemHeader(String name, long size, long modified) {
    static final long UNKNOWN = -1;
    /** The block 0 that ends a batch. */
    static final YmodemHeader END_OF_BATCH = new YmodemHeader("", UNKNOWN, UNKNOWN);

    boolean endsBatch() {
        return name.isEmpty();
    }

    /** Block 0 for this file: 128 bytes when the name fits, else 1024. */
    Block encode() {
        final StringBuilder fields = new StringBuilder();
        if (!endsBatch()) {
            fields.append(size);
            if (modified != UNKNOWN) fields.append(' ').append(Long.toOctalString(modified));
        }
        final byte[] nameBytes = name.getBytes(StandardCharsets.UTF_8);
        final byte[] fieldBytes = fields.toString().getBytes(StandardCharsets.US_ASCII);
        final byte[] text = new byte[nameBytes.length + 1 + fieldBytes.length];
        System.arraycopy(nameBytes, 0, text, 0, nameBytes.length);
        System.arraycopy(fieldBytes, 0, text, nameBytes.length + 1, fieldBytes.length);
        // The fields must end in a NUL of their own, which the filling gives.
        final int size = text.length < Block.SHORT ? Block.SHORT : Block.LONG;
        if (text.length >= Block.LONG) throw new IllegalArgumentException(name + ": the name is too long for YMODEM");
        return Block.of(0, text, 0, text.length, size, (byte) 0);
    }

    /**
     * The header in block 0's data. The name is taken as the far end gave it and then checked
     * by {@link PeerFileName}; a length or time that is not a number is refused.
     */
    static YmodemHeader decode(byte[] data) throws TransferFailure {
        final int nameEnd = indexOf(data, 0, (byte) 0);
        if (nameEnd == 0) return END_OF_BATCH;
        if (nameEnd < 0) throw refused("refused block 0 from the far end: it has no NUL after the file name");
        final String name = utf8(Arrays.copyOfRange(data, 0, nameEnd));
        final int fieldsEnd = indexOf(data, nameEnd + 1, (byte) 0);
        final String fields = new String(data, nameEnd + 1, (fieldsEnd < 0 ? data.length : fieldsEnd) - nameEnd - 1,
                StandardCharsets.ISO_8859_1);
        final String[] parts = fields.isEmpty() ? new String[0] : fields.split(" ");
        final long size = parts.length > 0 ? number(name, parts[0], 10) : UNKNOWN;
        final long modified = parts.length > 1 ? number(name, parts[1], 8) : UNKNOWN;
        // Mode, serial number and what remains of the batch may follow; none of them is used.
        return new YmodemHeader(PeerFileName.check(name), size, modified);
    }

    private static long number(String name, String text, int radix) throws TransferFailure {
        try {
            final long value = Long.parseLong(text, radix);
            if (value >= 0) return value;
        } catch (NumberFormatException e) {
            // refused below
        }
        throw refused("refused block 0 of " + PeerFileName.printable(name) + " from the far end: it has "
                + PeerFileName.printable(text) + " where a number belongs");
    }

    private static String utf8(byte[] bytes) throws TransferFailure {
        try {
            return StandardCharsets.UTF_8.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT).decode(ByteBuffer.wrap(bytes)).toString();
        } catch (CharacterCodingException e) {
            throw refused("refused the file name from the far end: it is not UTF-8: "
                    + PeerFileName.printable(new String(bytes, StandardCharsets.ISO_8859_1)));
        }
    }

    private static int indexOf(byte[] data, int from, byte value) {
        for (int i = from; i < data.length; i++) {
            if (data[i] == value) return i;
        }
        return -1;
    }

    private static TransferFailure refused(String message) {
        return new TransferFailure(TransferFailure.Outcome.REFUSED, message);
    }
}
