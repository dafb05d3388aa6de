package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestReporter;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * The process has one cached error code, which every thread's failures write: a timeout on one
 * port must never come out as another thread's failure, nor a failure as a timeout.
 */
@ExtendWith(OwnThread.class)
class ErrorAttributionTest extends OnSerialPortPair {
    private static final int TIMEOUTS = 20_000;
    private static final Duration RESULT_LIMIT = Duration.ofSeconds(30);
    private static final byte[] BYTES = new byte[16];

    @Test
    void timeoutsStayTimeoutsWhileOtherThreadsFailAndARealFailureStillShows(TestReporter reporter)
            throws Exception {
        try (SocatPair gone = SocatPair.start()) {
            final long goneHandle = Ports.open(gone.a);
            gone.hangUp();
            final AtomicBoolean stop = new AtomicBoolean();
            final AtomicLong failures = new AtomicLong();
            // Ports failing on other threads, each leaving its code in the cache, as fast as they can.
            final List<Runnable> failing = List.of(
                    () -> Serovix.openSerialPort(Ports.MISSING),
                    () -> Serovix.openSerialPort(pty.a),
                    () -> Serovix.readSerial(goneHandle, BYTES, 0, BYTES.length),
                    () -> Serovix.writeSerial(goneHandle, BYTES, 0, BYTES.length),
                    () -> Serovix.closePort(Long.MAX_VALUE));
            final List<OtherThread<Void>> threads = new ArrayList<>();
            for (Runnable failure : failing) {
                threads.add(OtherThread.start("failing", () -> {
                    while (!stop.get()) {
                        failure.run();
                        failures.incrementAndGet();
                    }
                    return null;
                }));
            }
            try {
                near.setTimeouts(Timeouts.nonBlocking());
                for (int timeout = 0; timeout < TIMEOUTS; ++timeout) {
                    assertEquals(0, near.read(BYTES), "nothing was sent");
                }
                near.setTimeouts(Timeouts.firstByteOrMillis(1));
                assertEquals(0, near.read(BYTES), "nothing was sent");

                pty.hangUp();
                near.setTimeouts(Timeouts.blocking());
                assertEquals(SerialPortException.Kind.DEVICE_GONE,
                        assertThrows(SerialPortException.class, () -> near.read(BYTES)).kind());
            } finally {
                stop.set(true);
                for (OtherThread<Void> thread : threads) thread.result(RESULT_LIMIT);
                Serovix.closePort(goneHandle);
            }
            reporter.publishEntry("failures on other threads meanwhile", failures.toString());
            assertTrue(failures.get() > TIMEOUTS, "the other threads kept failing meanwhile");
        }
    }
}
