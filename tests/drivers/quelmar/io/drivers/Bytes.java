package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
import quelmar.io.Timeouts;

/** Bytes to send over a line, and reading what arrives. */
final class Bytes {
    private static final int CROSSING_BYTES = 300;
    private static final int CROSSING_LIMIT_MILLIS = 10_000;

    private Bytes() {}

    /** `count` bytes counting up through every value that `dataBits` can carry. */
    static byte[] pattern(int count, int dataBits) {
        final byte[] bytes = new byte[count];
        for (int i = 0; i < count; ++i) bytes[i] = (byte) (i % (1 << dataBits));
        return bytes;
    }

    static byte[] concat(byte[]... parts) {
        final ByteArrayOutputStream all = new ByteArrayOutputStream();
        for (byte[] part : parts) all.writeBytes(part);
        return all.toByteArray();
    }

    /** Sends a run of every value that `dataBits` carry from one port; the other gets it intact. */
    static void assertCrosses(SerialPort from, SerialPort to, int dataBits) throws SerialPortException {
        final byte[] sent = pattern(CROSSING_BYTES, dataBits);
        assertEquals(CROSSING_BYTES, from.write(sent));
        assertArrayEquals(sent, read(to, CROSSING_BYTES, CROSSING_LIMIT_MILLIS),
                from.name() + " to " + to.name());
    }

    /** Exactly `count` bytes, or as many as came within `limitMillis`. */
    static byte[] read(SerialPort port, int count, int limitMillis) throws SerialPortException {
        port.setTimeouts(Timeouts.totalMillis(limitMillis));
        final byte[] buffer = new byte[count];
        final int got = port.read(buffer);
        return java.util.Arrays.copyOf(buffer, got);
    }

    /** Everything that arrives until the line has been quiet for `quietMillis`. */
    static byte[] readUntilQuiet(SerialPort port, int quietMillis) throws SerialPortException {
        port.setTimeouts(Timeouts.firstByteOrMillis(quietMillis));
        final ByteArrayOutputStream all = new ByteArrayOutputStream();
        final byte[] buffer = new byte[4096];
        for (int got; (got = port.read(buffer)) > 0; ) all.write(buffer, 0, got);
        return all.toByteArray();
    }
}
