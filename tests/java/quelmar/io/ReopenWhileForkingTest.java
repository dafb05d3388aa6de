package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.NO_PORT;

import java.time.Duration;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * A port is free again the moment closePort returns, even while the process starts child
 * processes: a child between fork and exec holds copies of the process's descriptors.
 */
@ExtendWith(OwnThread.class)
class ReopenWhileForkingTest {
    private static final Duration LOOPING = Duration.ofSeconds(3);
    private static final Duration RESULT_LIMIT = Duration.ofSeconds(30);

    @Test
    void reopeningRightAfterCloseNeverFindsThePortHeld() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            final AtomicBoolean reopening = new AtomicBoolean(true);
            final OtherThread<Integer> forking = OtherThread.start("forking", () -> {
                int children = 0;
                while (reopening.get()) {
                    new ProcessBuilder("true").start().waitFor();
                    ++children;
                }
                return children;
            });

            // The codes of the failed reopens, each with how often it came.
            final Map<Integer, Integer> failures = new TreeMap<>();
            int reopens = 0;
            long port = Ports.open(pty.a);
            try {
                final long end = System.nanoTime() + LOOPING.toNanos();
                while (System.nanoTime() < end) {
                    if (port != NO_PORT) assertTrue(Serovix.closePort(port), Ports::lastError);
                    port = Serovix.openSerialPort(pty.a);
                    ++reopens;
                    if (port == NO_PORT) failures.merge(Serovix.getLastError(), 1, Integer::sum);
                }
            } finally {
                reopening.set(false);
                Serovix.closePort(port);
            }
            final int children = forking.result(RESULT_LIMIT);
            assertTrue(children > 0, "no child process was started");
            assertEquals(Map.of(), failures, reopens + " reopens while " + children
                    + " child processes started; failures by code");
        }
    }
}
