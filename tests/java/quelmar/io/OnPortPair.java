package quelmar.io;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;

/** Tests that each run on a fresh socat pair, both ends opened through the library. */
abstract class OnPortPair {
    PortPair pair;

    @BeforeEach
    void openPair() throws Exception {
        pair = PortPair.open();
    }

    @AfterEach
    void closePair() throws Exception {
        pair.close();
    }
}
