package quelmar.serovix.tool;

import java.util.Arrays;

/**
 * One XMODEM block: SOH (128 bytes of data) or STX (1024), the block number modulo 256, its
 * one's complement, the data, the check. Encoding and decoding are pure functions.
 */
record Block(int number, byte[] data) {
    static final int SHORT = 128;
    static final int LONG = 1024;
    // The number and its complement.
    private static final int NUMBER_BYTES = 2;

    /** `length` bytes of `data` from `offset`, filled up to `size` (128 or 1024) with `pad`. */
    static Block of(int number, byte[] data, int offset, int length, int size, byte pad) {
        final byte[] filled = new byte[size];
        System.arraycopy(data, offset, filled, 0, length);
        Arrays.fill(filled, length, size, pad);
        return new Block(number & 0xFF, filled);
    }

    /** The block as it goes on the line. */
    byte[] encode(BlockCheck check) {
        final byte[] frame = new byte[1 + NUMBER_BYTES + data.length + check.length()];
        frame[0] = data.length == LONG ? ControlByte.STX : ControlByte.SOH;
        frame[1] = (byte) number;
        frame[2] = (byte) ~number;
        System.arraycopy(data, 0, frame, 1 + NUMBER_BYTES, data.length);
        check.write(data, 0, data.length, frame, 1 + NUMBER_BYTES + data.length);
        return frame;
    }

    /** How many bytes follow `header` (SOH or STX) in a block; 0 for any other byte. */
    static int bodyLength(int header, BlockCheck check) {
        final int size = dataSize(header);
        return size == 0 ? 0 : NUMBER_BYTES + size + check.length();
    }

    /** The block that `header` and `body` make, or null if its number or check is wrong. */
    static Block decode(int header, byte[] body, BlockCheck check) {
        final int size = dataSize(header);
        if (size == 0 || body.length != bodyLength(header, check)) return null;
        final int number = body[0] & 0xFF;
        if ((~body[1] & 0xFF) != number) return null;
        if (!check.matches(body, NUMBER_BYTES, size, body, NUMBER_BYTES + size)) return null;
        return new Block(number, Arrays.copyOfRange(body, NUMBER_BYTES, NUMBER_BYTES + size));
    }

    private static int dataSize(int header) {
        if ((byte) header == ControlByte.SOH) return SHORT;
        return (byte) header == ControlByte.STX ? LONG : 0;
    }
}
