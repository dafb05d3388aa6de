package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.util.Arrays;
import org.junit.jupiter.api.Test;

class BlockPatternTest {
    @Test
    void tellsBlocksAndTheirPartsApart() {
        assertFalse(Arrays.equals(BlockPattern.block(0, 64), BlockPattern.block(1, 64)));
        // A lost or repeated run of 256 bytes within a block shows too.
        final byte[] long_ = BlockPattern.block(0, 1024);
        assertFalse(Arrays.equals(Arrays.copyOfRange(long_, 0, 256), Arrays.copyOfRange(long_, 256, 512)));
    }

    @Test
    void countsBytesMissingAndAltered() {
        final byte[] sent = BlockPattern.block(3, 100);
        final byte[] received = sent.clone();
        assertEquals(0, BlockPattern.wrongBytes(sent, received, 100));
        assertEquals(40, BlockPattern.wrongBytes(sent, received, 60));
        received[5] ^= 1;
        received[70] ^= 0x80;
        assertEquals(2, BlockPattern.wrongBytes(sent, received, 100));
        assertEquals(41, BlockPattern.wrongBytes(sent, received, 60));
        assertEquals(100, BlockPattern.wrongBytes(sent, received, 0));
    }
}
