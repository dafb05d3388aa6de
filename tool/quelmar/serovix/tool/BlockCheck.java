package quelmar.serovix.tool;

/**
 * What ends an XMODEM block: the receiver chooses it with the byte that asks for the transfer
 * (NAK for the checksum, 'C' for CRC-16), and the sender follows.
 */
enum BlockCheck {
    /** The data's sum modulo 256, one byte. */
    CHECKSUM(1, ControlByte.NAK),
    /** CRC-16/XMODEM (polynomial 0x1021, initial 0), high byte first. */
    CRC16(2, ControlByte.CRC_REQUEST);

    private static final int POLYNOMIAL = 0x1021;

    private final int length;
    private final byte request;

    BlockCheck(int length, byte request) {
        this.length = length;
        this.request = request;
    }

    /** The bytes it takes after the data. */
    int length() {
        return length;
    }

    /** What a receiver sends to ask for blocks ended by this check. */
    byte request() {
        return request;
    }

    /** The check asked for by `request` (NAK or 'C'), or null for any other byte. */
    static BlockCheck askedBy(int request) {
        for (BlockCheck check : values()) {
            if (check.request == (byte) request) return check;
        }
        return null;
    }

    /** Writes the check of `data[offset, offset + length)` at `into[at]`. */
    void write(byte[] data, int offset, int length, byte[] into, int at) {
        if (this == CHECKSUM) {
            into[at] = (byte) checksum(data, offset, length);
        } else {
            final int crc = crc16(data, offset, length);
            into[at] = (byte) (crc >> 8);
            into[at + 1] = (byte) crc;
        }
    }

    /** Whether the check at `check[at]` is that of `data[offset, offset + length)`. */
    boolean matches(byte[] data, int offset, int length, byte[] check, int at) {
        if (this == CHECKSUM) return (check[at] & 0xFF) == checksum(data, offset, length);
        return ((check[at] & 0xFF) << 8 | check[at + 1] & 0xFF) == crc16(data, offset, length);
    }

    static int checksum(byte[] data, int offset, int length) {
        int sum = 0;
        for (int i = offset; i < offset + length; i++) sum += data[i] & 0xFF;
        return sum & 0xFF;
    }

    static int crc16(byte[] data, int offset, int length) {
        int crc = 0;
        for (int i = offset; i < offset + length; i++) {
            crc ^= (data[i] & 0xFF) << 8;
            for (int bit = 0; bit < 8; bit++) {
                crc = (crc & 0x8000) != 0 ? crc << 1 ^ POLYNOMIAL : crc << 1;
            }
        }
        return crc & 0xFFFF;
    }
}
