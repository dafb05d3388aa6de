package quelmar.io;

import java.util.Arrays;

/** A minimal Modbus RTU master's frames: a request, the reply to function 3, the CRC. */
final class ModbusRtu {
    private ModbusRtu() {}

    /** Function 3 (read `value` registers) or 6 (write `value`) at address. */
    static byte[] request(int unit, int function, int address, int value) {
        return withCrc(new byte[] {(byte) unit, (byte) function, (byte) (address >> 8),
                (byte) address, (byte) (value >> 8), (byte) value});
    }

    static byte[] registersReply(int unit, int... registers) {
        final byte[] reply = new byte[3 + 2 * registers.length];
        reply[0] = (byte) unit;
        reply[1] = 3;
        reply[2] = (byte) (2 * registers.length);
        for (int i = 0; i < registers.length; i++) {
            reply[3 + 2 * i] = (byte) (registers[i] >> 8);
            reply[4 + 2 * i] = (byte) registers[i];
        }
        return withCrc(reply);
    }

    static byte[] withCrc(byte[] frame) {
        final byte[] whole = Arrays.copyOf(frame, frame.length + 2);
        final int crc = crc16(frame);
        whole[frame.length] = (byte) crc;
        whole[frame.length + 1] = (byte) (crc >> 8);
        return whole;
    }

    /** CRC-16/MODBUS: reflected 0xA001, from 0xFFFF. */
    static int crc16(byte[] data) {
        int crc = 0xFFFF;
        for (byte b : data) {
            crc ^= b & 0xFF;
            for (int bit = 0; bit < 8; bit++) crc = (crc & 1) != 0 ? (crc >>> 1) ^ 0xA001 : crc >>> 1;
        }
        return crc;
    }

    static String hex(byte[] frame) {
        if (frame == null) return "nothing";
        final StringBuilder text = new StringBuilder();
        for (byte b : frame) text.append(String.format("%02x", b & 0xFF));
        return text.toString();
    }
}
