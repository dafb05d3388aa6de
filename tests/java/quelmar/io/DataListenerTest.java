package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.ByteArrayOutputStream;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.SplittableRandom;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.BooleanSupplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Bytes delivered on the port's listener thread, and its end: at close, at a failure, at
 * stopListening(); reads refused meanwhile; what the listener throws.
 */
@ExtendWith(OwnThread.class)
class DataListenerTest extends OnSerialPortPair {
    private static final int SIXTY_FOUR_KIB = 64 << 10;
    private static final long LIMIT_SECONDS = 60;
    private static final long QUIET_MILLIS = 300;
    // A read that would wait this long; refused, it must not wait at all.
    private static final int READ_WAIT_MILLIS = 10_000;
    private static final Duration PROMPTLY = Duration.ofSeconds(3);
    // One slice, plus generous room for scheduling on a loaded machine.
    private static final Duration WITHIN_A_SLICE =
            Duration.ofMillis(SerialPort.SLICE_MILLIS).plusSeconds(1);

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
    /** A read of the port, by one of its ways. */
    interface ReadCall {
        Object on(SerialPort port) throws Exception;
    }

    static Stream<Arguments> everyReadFailsAtOnceWhileAListenerIsSet() {
        final byte[] four = new byte[4];
        return Stream.of(
                arguments("read(array)", (ReadCall) port -> port.read(four)),
                arguments("read(array, offset, length)", (ReadCall) port -> port.read(four, 1, 2)),
                arguments("stream read()", (ReadCall) port -> port.getInputStream().read()),
                arguments("stream read(array)", (ReadCall) port -> port.getInputStream().read(four)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void everyReadFailsAtOnceWhileAListenerIsSet(String name, ReadCall read) throws Exception {
        near.setTimeouts(Timeouts.totalMillis(READ_WAIT_MILLIS));
        near.onData(new Collected(1));
        final OtherThread<IllegalStateException> refused = OtherThread.start("reader",
                () -> assertThrows(IllegalStateException.class, () -> read.on(near)));
        final IllegalStateException e = refused.result(PROMPTLY);
        assertTrue(e.getMessage().contains("listener"), e::getMessage);

        near.stopListening();
        far.write(new byte[] {5, 6, 7, 8});
        read.on(near);
    }

    @Test
    void theListenersOwnThreadMayRead() throws Exception {
        near.setTimeouts(Timeouts.firstByteOrMillis(READ_WAIT_MILLIS));
        final byte[] got = new byte[1];
        final CountDownLatch read = new CountDownLatch(1);
        near.onData(data -> {
            try {
                if (near.read(got) == 1) read.countDown();
            } catch (SerialPortException e) {
                throw new IllegalStateException(e);
            }
        });
        far.write(new byte[] {1});
        Thread.sleep(QUIET_MILLIS);
        far.write(new byte[] {2});
        assertTrue(read.await(LIMIT_SECONDS, TimeUnit.SECONDS), "the listener's own read");
        assertEquals(2, got[0]);
    }

    @Test
    void whatAListenerThrowsGoesToItsThreadsHandlerAndDeliveryGoesOn() throws Exception {
        final List<Throwable> caught = new CopyOnWriteArrayList<>();
        final Collected after = new Collected(2);
        withDefaultHandler((thread, e) -> caught.add(e), () -> {
            near.onData(new DataListener() {
                @Override
                public void received(byte[] data) {
                    if (data[0] == 1) throw new IllegalArgumentException("the listener's own fault");
                    after.received(data);
                }

                @Override
                public void failed(SerialPortException failure) {
                    after.failed(failure);
                }
            });
            far.write(new byte[] {1});
            awaitTrue(() -> caught.size() == 1, "the exception reached the handler");
            far.write(new byte[] {2, 3});
            assertTrue(after.complete.await(LIMIT_SECONDS, TimeUnit.SECONDS), "delivery went on");
        });
        assertEquals("the listener's own fault", caught.get(0).getMessage());
        synchronized (after) {
            assertArrayEquals(new byte[] {2, 3}, after.bytes.toByteArray());
            assertTrue(after.failures.isEmpty(), () -> "no failure of the port: " + after.failures);
        }
    }

    @Test
    void aListenerThreadThatDiesStillLeavesThePortToANewListener() throws Exception {
        final AtomicReference<Thread> listening = new AtomicReference<>();
        withDefaultHandler((thread, e) -> {
            throw new IllegalStateException("a handler that fails too");
        }, () -> {
            near.onData(data -> {
                listening.set(Thread.currentThread());
                throw new IllegalArgumentException("the listener's own fault");
            });
            far.write(new byte[] {1});
            awaitTrue(() -> listening.get() != null && !listening.get().isAlive(), "the thread ended");
        });
        final Collected next = new Collected(1);
        near.onData(next);
        far.write(new byte[] {2});
        assertTrue(next.complete.await(LIMIT_SECONDS, TimeUnit.SECONDS), "the new listener's bytes");
    }

    @Test
    void stopListeningEndsTheThreadWithinASliceAndLeavesThePortToReadsAndANewListener()
            throws Exception {
        final Collected first = new Collected(1);
        near.onData(first);
        far.write(new byte[] {1});
        assertTrue(first.complete.await(LIMIT_SECONDS, TimeUnit.SECONDS), "a byte arrived");
        final long start = System.nanoTime();
        near.stopListening();
        final Duration took = Duration.ofNanos(System.nanoTime() - start);
        assertTrue(took.compareTo(WITHIN_A_SLICE) < 0, () -> "stopped after " + took);
        assertFalse(first.threads.get(0).isAlive(), "the listener thread ended");

        far.write(new byte[] {2});
        near.setTimeouts(Timeouts.firstByteOrMillis(READ_WAIT_MILLIS));
        final byte[] got = new byte[4];
        assertEquals(1, near.read(got), "a read after the listener");
        assertEquals(2, got[0]);
        final Collected second = new Collected(1);
        near.onData(second);
        far.write(new byte[] {3});
        assertTrue(second.complete.await(LIMIT_SECONDS, TimeUnit.SECONDS), "the second listener's byte");
        synchronized (first) {
            assertArrayEquals(new byte[] {1}, first.bytes.toByteArray());
        }
        synchronized (second) {
            assertArrayEquals(new byte[] {3}, second.bytes.toByteArray());
        }
    }

    /** What runs while a test sets the handler of uncaught exceptions. */
    interface WithHandler {
        void run() throws Exception;
    }

    private static void withDefaultHandler(Thread.UncaughtExceptionHandler handler, WithHandler body)
            throws Exception {
        final Thread.UncaughtExceptionHandler before = Thread.getDefaultUncaughtExceptionHandler();
        Thread.setDefaultUncaughtExceptionHandler(handler);
        try {
            body.run();
        } finally {
            Thread.setDefaultUncaughtExceptionHandler(before);
        }
    }

    private static void awaitTrue(BooleanSupplier condition, String what) throws Exception {
        final long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(LIMIT_SECONDS);
        while (!condition.getAsBoolean()) {
            assertTrue(System.nanoTime() < deadline, what);
            Thread.sleep(10);
        }
    }
}
