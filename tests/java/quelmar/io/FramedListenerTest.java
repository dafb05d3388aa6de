package quelmar.io;

import static java.nio.charset.StandardCharsets.ISO_8859_1;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Whole frames, in order, from a framed listener: cut from any split of the bytes it is given,
 * over a pty pair, ended by a silence on the clock's thread; overlong frames; what a stop leaves.
 */
@ExtendWith(OwnThread.class)
class FramedListenerTest extends OnSerialPortPair {
    private static final long LIMIT_SECONDS = 30;

    /** The frames and events a frame listener was given, in order, as text. */
    static final class Frames implements FrameListener {
        final List<String> events = new ArrayList<>();
        final List<Thread> threads = new ArrayList<>();
        private final CountDownLatch expected;

        Frames(int count) {
            expected = new CountDownLatch(count);
        }

        @Override
        public synchronized void frame(byte[] frame) {
            events.add(new String(frame, ISO_8859_1));
            threads.add(Thread.currentThread());
            expected.countDown();
        }

        @Override
        public synchronized void overlong(FrameTooLongException tooLong) {
            events.add("overlong " + tooLong.length());
            expected.countDown();
        }

        @Override
        public synchronized void failed(SerialPortException failure) {
            events.add("failed " + failure.kind());
            expected.countDown();
        }

        List<String> await() throws InterruptedException {
            assertTrue(expected.await(LIMIT_SECONDS, TimeUnit.SECONDS), () -> "only " + snapshot());
            return snapshot();
        }

        synchronized List<Thread> snapshotThreads() {
            return new ArrayList<>(threads);
        }

        synchronized List<String> snapshot() {
            return new ArrayList<>(events);
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("quelmar.io.FramedReaderTest#framings")
    void everySplitOfTheBytesGivesTheSameFrames(String name, Framing framing, String wire,
            List<String> expected) {
        final byte[] sent = FramedReaderTest.bytes(wire);
        for (int first = 0; first < sent.length; first++) {
            for (int second = first; second < sent.length; second++) {
                final Frames frames = new Frames(0);
                final FramedListener listener = framing.listener(frames);
                deliver(listener, sent, 0, first);
                deliver(listener, sent, first, second);
                deliver(listener, sent, second, sent.length);
                assertEquals(expected, frames.snapshot(), "split after " + first + " and " + second);
            }
        }
    }

    private static void deliver(DataListener listener, byte[] data, int from, int to) {
        if (to > from) listener.received(java.util.Arrays.copyOfRange(data, from, to));
    }

    @Test
    void linesOverAPortArriveWholeInOrderOnItsListenerThread() throws Exception {
        final Frames frames = new Frames(3);
        near.onData(Framing.lines().listener(frames));
        far.write(FramedReaderTest.bytes("one\r\ntw"));
        Thread.sleep(100);
        far.write(FramedReaderTest.bytes("o\r\nthree\r"));
        assertEquals(List.of("one", "two", "three"), frames.await());
        assertTrue(frames.snapshotThreads().stream().allMatch(t -> t.getName().startsWith("serovix listener")));
    }

    @Test
    void aSilenceEndsEachFrameOnTheClocksThread() throws Exception {
        final Frames frames = new Frames(2);
        near.onData(Framing.silenceMillis(100).listener(frames));
        far.write(FramedReaderTest.bytes("ab"));
        Thread.sleep(20);
        far.write(FramedReaderTest.bytes("cd"));
        Thread.sleep(400);
        far.write(FramedReaderTest.bytes("ef"));
        assertEquals(List.of("abcd", "ef"), frames.await());
        final Thread clock = frames.snapshotThreads().get(0);
        assertEquals("serovix silence clock", clock.getName());
        clock.join(TimeUnit.SECONDS.toMillis(LIMIT_SECONDS));
        assertTrue(!clock.isAlive(), "the clock's thread ends once no frame waits for its gap");
    }

    @Test
    void aSilenceInCharactersNeedsTheRate() {
        assertThrows(IllegalStateException.class, () -> Framing.modbusRtu().listener(frame -> {}));
        final FramedListener listener = Framing.modbusRtu().at(LineSettings.parse("9600 8E1")).listener(frame -> {});
        assertEquals(Framing.silenceMillis(5).withMaxLength(256), listener.framing());
    }

    @Test
    void anOverlongFrameIsReportedInOrderWithTheFrames() throws Exception {
        final Frames frames = new Frames(3);
        near.onData(Framing.lines().withMaxLength(8).listener(frames));
        far.write(FramedReaderTest.bytes("ok\n" + "x".repeat(20) + "\nfine\n"));
        assertEquals(List.of("ok", "overlong 20", "fine"), frames.await());
    }

    @Test
    void aStopLeavesThePartialFrameInTheListenerForItsNextStart() throws Exception {
        final Frames frames = new Frames(2);
        final FramedListener listener = Framing.lines().listener(frames);
        near.onData(listener);
        far.write(FramedReaderTest.bytes("one\ntw"));
        awaitTrue(() -> frames.snapshot().size() == 1);
        Thread.sleep(200);
        near.stopListening();
        near.onData(listener);
        far.write(FramedReaderTest.bytes("o\nthr"));
        assertEquals(List.of("one", "two"), frames.await());
        Thread.sleep(200);
        near.stopListening();
        assertEquals("thr", new String(listener.takePartial(), ISO_8859_1));
        assertEquals(0, listener.takePartial().length, "taken, then forgotten");
    }

    @Test
    void aVanishedDeviceIsPassedOn() throws Exception {
        final Frames frames = new Frames(1);
        near.onData(Framing.lines().listener(frames));
        pty.hangUp();
        assertEquals(List.of("failed DEVICE_GONE"), frames.await());
    }

    private static void awaitTrue(java.util.function.BooleanSupplier condition) throws InterruptedException {
        final long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(LIMIT_SECONDS);
        while (!condition.getAsBoolean()) {
            assertTrue(System.nanoTime() < deadline, "in time");
            Thread.sleep(5);
        }
    }
}
