package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class YmodemHeaderTest {
    private static byte[] block0(String text) {
        return Arrays.copyOf(text.getBytes(StandardCharsets.UTF_8), Block.SHORT);
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        // block 0's text (\0 for NUL) | name | size | modified
        // lrzsz's sb: length, octal time, octal mode, serial, files and bytes left
        "big.bin\\01048579 15316531471 100644 0 1 1048579 | big.bin | 1048579 | 1799009081",
        "a\\05                                            | a       | 5       | -1",
        "a\\0                                             | a       | -1      | -1",
        "\u00fcber.txt\\012 0                             | \u00fcber.txt | 12 | 0",
        ".hidden\\00                                      | .hidden | 0       | -1",
    })
    void readsWhatSendersWrite(String text, String name, long size, long modified) throws Exception {
        final YmodemHeader header = YmodemHeader.decode(block0(text.strip().replace("\\0", "\0")));
        assertEquals(new YmodemHeader(name, size, modified), header);
    }

    @Test
    void anEmptyNameEndsTheBatch() throws Exception {
        assertTrue(YmodemHeader.decode(new byte[Block.SHORT]).endsBatch());
        assertEquals(0, YmodemHeader.END_OF_BATCH.encode().data()[0]);
    }

    @ParameterizedTest
    @CsvSource({"firmware.bin, 1048579, 1799009081, 128", "a, 0, -1, 128", "long, 7, 0, 1024"})
    void writesWhatItReadsBack(String name, long size, long modified, int blockSize) throws Exception {
        final String fullName = name.equals("long") ? "n".repeat(200) : name;
        final Block block = new YmodemHeader(fullName, size, modified).encode();
        assertEquals(0, block.number());
        assertEquals(blockSize, block.data().length);
        assertEquals(new YmodemHeader(fullName, size, modified), YmodemHeader.decode(block.data()));
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "../x\\010                 | a folder",
        "/etc/passwd\\010          | a folder",
        "dir\\\\x\\010             | a folder",
        "..\\010                   | names a folder",
        "tab\tname\\010            | control character",
        "a\\0/etc/passwd           | where a number belongs",
        "a\\010 -5                 | where a number belongs",
        "a\\0ten                   | where a number belongs",
    })
    void refusesWhatIsNotAPlainFileNameOrANumber(String text, String reason) {
        final TransferFailure failure = assertThrows(TransferFailure.class,
                () -> YmodemHeader.decode(block0(text.strip().replace("\\0", "\0"))));
        assertEquals(TransferFailure.Outcome.REFUSED, failure.outcome());
        assertTrue(failure.getMessage().contains(reason), failure.getMessage());
    }

    @Test
    void refusesANameThatIsNotUtf8OrHasNoEnd() {
        final byte[] latin1 = block0("x\0" + "1");
        latin1[0] = (byte) 0xE9;
        assertEquals(TransferFailure.Outcome.REFUSED,
                assertThrows(TransferFailure.class, () -> YmodemHeader.decode(latin1)).outcome());
        final byte[] endless = new byte[Block.SHORT];
        Arrays.fill(endless, (byte) 'a');
        assertEquals(TransferFailure.Outcome.REFUSED,
                assertThrows(TransferFailure.class, () -> YmodemHeader.decode(endless)).outcome());
    }

    @Test
    void showsControlCharactersOfARefusedName() {
        assertEquals("\"a\\x00b\\x1b[2J\"", PeerFileName.printable("a\0b\u001b[2J"));
    }
}
