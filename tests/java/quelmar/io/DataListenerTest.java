package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.SplittableRandom;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/** Bytes delivered on the port's listener thread, and its end. */
@ExtendWith(OwnThread.class)
class DataListenerTest extends OnSerialPortPair {
    private static final int SIXTY_FOUR_KIB = 64 << 10;
    private static final long LIMIT_SECONDS = 60;
    private static final long QUIET_MILLIS = 300;

    /** What a listener was given, on which thread. */
    static final class Collected implements DataListener {
        final ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        final List<SerialPortException> failures = new ArrayList<>();
        final List<Thread> threads = new ArrayList<>();
        final CountDownLatch failed = new CountDownLatch(1);
        private final int expected;
        final CountDownLatch complete = new CountDownLatch(1);

        Collected(int expected) {
            this.expected = expected;
        }

        @Override
        public synchronized void received(byte[] data) {
            bytes.write(data, 0, data.length);
            if (!threads.contains(Thread.currentThread())) threads.add(Thread.currentThread());
            if (bytes.size() >= expected) complete.countDown();
        }

        @Override
        public synchronized void failed(SerialPortException failure) {
            failures.add(failure);
            failed.countDown();
        }
    }

    @Test
    void sixtyFourKibibytesArriveExactOnOneDaemonThreadUntilClose() throws Exception {
        final byte[] sent = new byte[SIXTY_FOUR_KIB];
        new SplittableRandom(64).nextBytes(sent);
        final Collected listener = new Collected(sent.length);
        near.onData(listener);
        assertThrows(IllegalStateException.class, () -> near.onData(listener), "a second listener");

        assertEquals(sent.length, far.write(sent));
        assertTrue(listener.complete.await(LIMIT_SECONDS, TimeUnit.SECONDS), "all bytes arrived");
        near.close();
        far.write(new byte[] {1, 2, 3});
        Thread.sleep(QUIET_MILLIS);

        synchronized (listener) {
            assertEquals(-1, Arrays.mismatch(sent, listener.bytes.toByteArray()), "the first that differs");
            assertEquals(1, listener.threads.size(), "threads that delivered");
            assertTrue(listener.threads.get(0).isDaemon());
            assertTrue(listener.failures.isEmpty(), () -> "close is no failure: " + listener.failures);
        }
        listener.threads.get(0).join(TimeUnit.SECONDS.toMillis(LIMIT_SECONDS));
        assertFalse(listener.threads.get(0).isAlive(), "the listener thread ended at close");
    }

    @Test
    void aVanishedDeviceIsDeliveredOnceAndEndsTheListener() throws Exception {
        final Collected listener = new Collected(1);
        near.onData(listener);
        far.write(new byte[] {7});
        assertTrue(listener.complete.await(LIMIT_SECONDS, TimeUnit.SECONDS), "a byte arrived");
        pty.hangUp();
        assertTrue(listener.failed.await(LIMIT_SECONDS, TimeUnit.SECONDS), "the failure arrived");
        Thread.sleep(QUIET_MILLIS);
        synchronized (listener) {
            assertEquals(1, listener.failures.size(), () -> "failures: " + listener.failures);
            assertEquals(SerialPortException.Kind.DEVICE_GONE, listener.failures.get(0).kind());
            listener.threads.get(0).join(TimeUnit.SECONDS.toMillis(LIMIT_SECONDS));
            assertFalse(listener.threads.get(0).isAlive(), "the listener thread ended");
        }
    }
}
