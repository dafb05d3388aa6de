package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.ERROR_OPERATION_ABORTED;
import static quelmar.io.Serovix.HANDSHAKE_LEFT_ALONE;
import static quelmar.io.Serovix.HANDSHAKE_OFF;
import static quelmar.io.Serovix.NOPARITY;
import static quelmar.io.Serovix.NO_PORT;
import static quelmar.io.Serovix.ONESTOPBIT;
import static quelmar.io.Serovix.PURGE_RXCLEAR;
import static quelmar.io.Serovix.SETBREAK;
import static quelmar.io.Serovix.UNCHANGED;

import java.time.Duration;
import java.util.Map;
import java.util.TreeMap;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/** Every path through the library gives back every descriptor it took. */
@ExtendWith(OwnThread.class)
class DescriptorLeakTest {
    // A leak on any path leaves at least one descriptor per round; the JVM's own come once.
    private static final int ROUNDS = 10;
    private static final int DATA_BITS = 8;
    private static final int SETTINGS = 5;
    private static final Duration RESULT_LIMIT = Duration.ofSeconds(10);

    @Test
    void roundsOfEveryPathLeaveNoDescriptorBehind() throws Exception {
        runEveryPath();
        final Map<Integer, String> before = OpenFiles.snapshot();
        for (int round = 0; round < ROUNDS; ++round) runEveryPath();
        final Map<Integer, String> added = new TreeMap<>(OpenFiles.snapshot());
        added.keySet().removeAll(before.keySet());
        assertTrue(added.size() < ROUNDS, () -> ROUNDS + " rounds left open " + added);
    }

    private static void runEveryPath() throws Exception {
        try (PortPair pair = PortPair.open()) {
            failingOpens(pair.pty.a);
            settingsAndControl(pair.near);
            transfers(pair);
            closeDuringARead(pair);
            pair.pty.hangUp();
            assertEquals(-1, Serovix.getSerial(pair.far), "read after the hang-up");
            assertTrue(Serovix.closePort(pair.far), Ports::lastError);
        }
    }

    private static void failingOpens(String openPort) {
        for (String name : new String[] {Ports.MISSING, "/dev/null", openPort}) {
            assertEquals(NO_PORT, Serovix.openSerialPort(name), name);
        }
        assertFalse(Serovix.closePort(0));
    }

    private static void settingsAndControl(long port) {
        assertTrue(Serovix.setSerialParams(port, 115200, DATA_BITS, ONESTOPBIT, NOPARITY,
                HANDSHAKE_OFF), Ports::lastError);
        assertFalse(Serovix.setSerialParams(port, UNCHANGED, DATA_BITS - 1, UNCHANGED, UNCHANGED,
                HANDSHAKE_LEFT_ALONE));
        assertEquals(SETTINGS, Serovix.getSerialParams(port).length);
        assertEquals(SETTINGS, Serovix.getSerialTimeouts(port).length);
        assertTrue(Serovix.flushSerial(port), Ports::lastError);
        assertTrue(Serovix.purgeSerialPort(port, PURGE_RXCLEAR), Ports::lastError);
        assertTrue(Serovix.escapeComm(port, SETBREAK), Ports::lastError);
        assertFalse(Serovix.setDtrRts(port, true, true));
        assertEquals(-1, Serovix.getSerialModemStatus(port));
        assertNotNull(Serovix.errorMessage(Serovix.getLastError()));
    }

    private static void transfers(PortPair pair) {
        final byte[] data = {1, 2, 3, 4, 5, 6, 7, 8};
        Transfers.sendAll(pair.near, data, 2, 8);
        Transfers.receive(pair.far, 6);
        assertEquals(1, Serovix.putSerial(pair.far, (byte) 9));
        assertEquals(9, Serovix.getSerial(pair.near));
    }

    private static void closeDuringARead(PortPair pair) throws Exception {
        assertTrue(Serovix.setSerialTimeouts(pair.near, 0, 0, 0, 0, 0), Ports::lastError);
        final OtherThread<Integer> read = OtherThread.start("reader", () -> {
            Serovix.readSerial(pair.near, new byte[4], 0, 4);
            return Serovix.getLastError();
        });
        read.awaitBlockedIn("readSerial");
        assertTrue(Serovix.closePort(pair.near), Ports::lastError);
        assertEquals(ERROR_OPERATION_ABORTED, (int) read.result(RESULT_LIMIT));
    }
}
