package quelmar.serovix.tool;

/** The bytes XMODEM and YMODEM frame and answer with. */
final class ControlByte {
    /** Starts a block of 128 bytes. */
    static final byte SOH = 0x01;
    /** Starts a block of 1024 bytes. */
    static final byte STX = 0x02;
    /** The sender has no more data. */
    static final byte EOT = 0x04;
    static final byte ACK = 0x06;
    static final byte NAK = 0x15;
    /** Two in a row cancel the transfer, from either end. */
    static final byte CAN = 0x18;
    /** The receiver asks for CRC-16 instead of the checksum. */
    static final byte CRC_REQUEST = 'C';
    /** What fills the last block of a file up. */
    static final byte SUB = 0x1A;

    private ControlByte() {}
}
