package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.ValueSource;

class BlockTest {
    @ParameterizedTest
    @CsvSource({
        // data, CRC-16/XMODEM, checksum; "123456789" gives the CRC's published check value
        "'',        0x0000, 0x00",
        "A,         0x58E5, 0x41",
        "123456789, 0x31C3, 0xDD",
    })
    void checksOfKnownData(String text, String crc, String checksum) {
        final byte[] data = text.getBytes(StandardCharsets.US_ASCII);
        assertEquals(Integer.decode(crc), BlockCheck.crc16(data, 0, data.length));
        assertEquals(Integer.decode(checksum), BlockCheck.checksum(data, 0, data.length));
    }

    @ParameterizedTest
    @CsvSource({
        // number, data size, check: the frame's header byte and length
        "1,   128,  CHECKSUM, 0x01, 132",
        "1,   128,  CRC16,    0x01, 133",
        "255, 1024, CRC16,    0x02, 1029",
        "256, 1024, CHECKSUM, 0x02, 1028",
    })
    void aBlockIsFramedAndReadBack(int number, int size, BlockCheck check, String header, int frameLength) {
        final byte[] data = new byte[size];
        Arrays.fill(data, (byte) 0xA5);
        final byte[] frame = Block.of(number, new byte[] {7, 8, 9}, 0, 3, size, ControlByte.SUB).encode(check);
        assertEquals(frameLength, frame.length);
        assertEquals(Integer.decode(header).byteValue(), frame[0]);
        assertEquals((byte) number, frame[1]);
        assertEquals((byte) ~number, frame[2]);
        final Block read = Block.decode(frame[0], Arrays.copyOfRange(frame, 1, frame.length), check);
        assertEquals(number & 0xFF, read.number());
        final byte[] expected = new byte[size];
        Arrays.fill(expected, ControlByte.SUB);
        expected[0] = 7;
        expected[1] = 8;
        expected[2] = 9;
        assertArrayEquals(expected, read.data());
    }

    @ParameterizedTest(name = "byte {0} spoilt")
    @ValueSource(ints = {1, 2, 3, 70, 130, 131, 132})
    void aBlockWithAnySpoiltByteIsNotRead(int at) {
        final byte[] frame = Block.of(3, new byte[128], 0, 128, 128, ControlByte.SUB).encode(BlockCheck.CRC16);
        frame[at] ^= 0x10;
        assertNull(Block.decode(frame[0], Arrays.copyOfRange(frame, 1, frame.length), BlockCheck.CRC16));
    }

    @ParameterizedTest
    @EnumSource(BlockCheck.class)
    void aBlockReadWithTheOtherCheckOrHeaderIsNotRead(BlockCheck check) {
        final byte[] frame = Block.of(1, new byte[5], 0, 5, 128, ControlByte.SUB).encode(check);
        final byte[] body = Arrays.copyOfRange(frame, 1, frame.length);
        final BlockCheck other = check == BlockCheck.CRC16 ? BlockCheck.CHECKSUM : BlockCheck.CRC16;
        assertNull(Block.decode(frame[0], body, other));
        assertNull(Block.decode(ControlByte.STX, body, check));
        assertEquals(0, Block.bodyLength(ControlByte.EOT, check));
    }

    @ParameterizedTest
    @CsvSource({"0x15, CHECKSUM", "0x43, CRC16"})
    void theReceiversRequestChoosesTheCheck(String request, BlockCheck check) {
        assertEquals(check, BlockCheck.askedBy(Integer.decode(request)));
        assertEquals(Integer.decode(request).byteValue(), check.request());
    }
}
