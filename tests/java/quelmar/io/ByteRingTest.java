package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static quelmar.io.TelnetInputTest.bytes;

import org.junit.jupiter.api.Test;

class ByteRingTest {
    @Test
    void aRingKeepsOrderAcrossItsEnd() {
        final ByteRing ring = new ByteRing(5);
        assertEquals(3, ring.put(bytes(1, 2, 3), 0, 3));
        final byte[] out = new byte[8];
        assertEquals(2, ring.take(out, 0, 2));
        assertEquals(4, ring.put(bytes(4, 5, 6, 7, 8), 0, 5), "only the room it has");
        assertEquals(5, ring.take(out, 2, 8));
        assertArrayEquals(bytes(1, 2, 3, 4, 5, 6, 7, 0), out);
        assertEquals(0, ring.size());
    }
}
