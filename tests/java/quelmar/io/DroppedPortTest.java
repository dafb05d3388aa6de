package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.Map;
import java.util.TreeMap;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * A port the program forgot to close is closed once collected, as a file is, with its listeners
 * or a framed reader left open.
 */
@ExtendWith(OwnThread.class)
class DroppedPortTest {
    // A port that is never given back leaves two descriptors (the device and its wake-up) a round.
    private static final int ROUNDS = 10;
    private static final Duration COLLECTION_LIMIT = Duration.ofSeconds(20);
    private static final long RETRY_MILLIS = 20;

    @Test
    void aDroppedPortIsClosedOnceCollectedItsListenersToo() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            SerialPort.open(pty.a).close();  // the library and its threads in place first
            final Map<Integer, String> before = OpenFiles.snapshot();
            for (int round = 0; round < ROUNDS; ++round) {
                dropOpen(pty.a, round % 3);
                reopenOnceCollected(pty.a).close();
            }
            final Map<Integer, String> added = new TreeMap<>(OpenFiles.snapshot());
            added.keySet().removeAll(before.keySet());
            assertTrue(added.size() < ROUNDS, () -> ROUNDS + " dropped ports left open " + added);
            for (Thread thread : Thread.getAllStackTraces().keySet()) {
                if (!thread.getName().startsWith("serovix listener ")
                        && !thread.getName().equals("serovix line poller")) continue;
                thread.join(COLLECTION_LIMIT.toMillis());
                assertFalse(thread.isAlive(), thread.getName() + " outlived its dropped port");
            }
        }
    }

    // A frame of its own, so that nothing of this one still refers to the port.
    // Left as it is (0), with its listeners (1), or with a framed reader open (2).
    private static void dropOpen(String device, int how) throws SerialPortException {
        final SerialPort port = SerialPort.open(device);
        if (how == 1) {
            port.onData(data -> {});
            port.onLineChange(change -> {});
        } else if (how == 2) {
            port.frames(Framing.lines());
        }
    }

    private static SerialPort reopenOnceCollected(String device) throws Exception {
        final long deadline = System.nanoTime() + COLLECTION_LIMIT.toNanos();
        while (true) {
            System.gc();
            try {
                return SerialPort.open(device);
            } catch (SerialPortException busy) {
                if (busy.kind() != SerialPortException.Kind.PORT_BUSY || System.nanoTime() > deadline) {
                    throw busy;
                }
            }
            Thread.sleep(RETRY_MILLIS);
        }
    }
}
