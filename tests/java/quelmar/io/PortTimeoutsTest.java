package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static quelmar.io.Serovix.MAXDWORD;

import java.io.InputStream;
import java.io.OutputStream;
import java.time.Duration;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Each kind of timeouts ends a read, or a write, when and with what its name says. */
@ExtendWith(OwnThread.class)
class PortTimeoutsTest extends OnSerialPortPair {
    // Generous: no wait ends early, but a loaded machine may run late.
    private static final long EARLY_MARGIN_MILLIS = 50;
    private static final Duration NOT_AFTER = Duration.ofSeconds(5);
    private static final Duration CALL_LIMIT = Duration.ofSeconds(20);
    private static final int LONG_MILLIS = 10_000;
    private static final int WRITE_TIMEOUT_MILLIS = 200;
    private static final int MEBIBYTE = 1 << 20;
    private static final int HUGE_MIB = 128;

    /** Bytes the far end sends, this long after the read starts (before it, if negative). */
    record Send(int atMillis, int count) {}

    static Stream<Arguments> readsEndAsNamed() {
        return Stream.of(
                arguments("non-blocking with nothing there", Timeouts.nonBlocking(),
                        new Send[] {}, 0, 0),
                arguments("non-blocking with bytes there", Timeouts.nonBlocking(),
                        new Send[] {new Send(-300, 3)}, 3, 0),
                arguments("blocking until the whole count", Timeouts.blocking(),
                        new Send[] {new Send(0, 4), new Send(400, 6)}, 10, 400),
                arguments("first byte or long, bytes at 200 ms", Timeouts.firstByteOrMillis(LONG_MILLIS),
                        new Send[] {new Send(200, 3), new Send(1500, 7)}, 3, 200),
                arguments("first byte or 300 ms, nothing", Timeouts.firstByteOrMillis(300),
                        new Send[] {}, 0, 300),
                arguments("total 400 ms, not ended by the first bytes", Timeouts.totalMillis(400),
                        new Send[] {new Send(0, 3)}, 3, 400),
                arguments("total long, ended by the whole count", Timeouts.totalMillis(LONG_MILLIS),
                        new Send[] {new Send(0, 4), new Send(200, 6)}, 10, 200),
                arguments("inter-byte gap 300 ms, no limit before the first byte",
                        Timeouts.interByteGapMillis(300),
                        new Send[] {new Send(600, 3), new Send(700, 3)}, 6, 1000),
                arguments("raw MAXDWORD/0/400: a total the first bytes do not end",
                        Timeouts.raw(MAXDWORD, 0, 400, 0, 0),
                        new Send[] {new Send(100, 2)}, 2, 400));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void readsEndAsNamed(String name, Timeouts timeouts, Send[] sends, int count, long notBefore)
            throws Exception {
        near.setTimeouts(timeouts);
        for (Send send : sends) {
            if (send.atMillis() < 0) far.write(new byte[send.count()]);
        }
        for (Send send : sends) {
            if (send.atMillis() < 0) Thread.sleep(-send.atMillis());
        }
        final long start = System.nanoTime();
        final OtherThread<Void> sender = OtherThread.start("sender", () -> {
            for (Send send : sends) {
                if (send.atMillis() < 0) continue;
                Thread.sleep(Math.max(0, send.atMillis()
                        - Duration.ofNanos(System.nanoTime() - start).toMillis()));
                far.write(new byte[send.count()]);
            }
            return null;
        });
        final int read = near.read(new byte[10], 0, 10);
        final long took = Duration.ofNanos(System.nanoTime() - start).toMillis();
        assertEquals(count, read, name);
        assertTrue(took >= notBefore - EARLY_MARGIN_MILLIS, () -> "returned after " + took + " ms");
        assertTrue(took < notBefore + NOT_AFTER.toMillis(), () -> "returned after " + took + " ms");
        sender.result(CALL_LIMIT);
    }

    @Test
    void aWriteNobodyReadsEndsAtTheWriteTimeoutAndTheStreamSaysHowMuchWent() throws Exception {
        near.setTimeouts(Timeouts.blocking().withWriteTimeoutMillis(WRITE_TIMEOUT_MILLIS));
        final long start = System.nanoTime();
        final int written = near.write(new byte[MEBIBYTE]);
        final long took = Duration.ofNanos(System.nanoTime() - start).toMillis();
        assertTrue(written < MEBIBYTE, "nobody reads, yet a mebibyte was taken");
        assertTrue(took >= WRITE_TIMEOUT_MILLIS - EARLY_MARGIN_MILLIS && took < NOT_AFTER.toMillis(),
                () -> "returned after " + took + " ms");

        final OutputStream stream = near.getOutputStream();
        final SerialPortTimeoutException timeout = assertThrows(SerialPortTimeoutException.class,
                () -> stream.write(new byte[MEBIBYTE]));
        assertTrue(timeout.bytesTransferred < MEBIBYTE, timeout::getMessage);
    }

    /**
     * A read and a write each set their half of a local port's timeouts, and skip it when it is
     * set already: a read between two writes of the same wait must leave the write's in force.
     */
    @Test
    void aReadBetweenTwoWritesLeavesTheWriteTimeoutInForce() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            final NativeSerialPort port = NativeSerialPort.openDevice(pty.a);
            try {
                final byte[] data = new byte[MEBIBYTE];
                while (port.writeSome(data, 0, data.length, WRITE_TIMEOUT_MILLIS) == NativeSerialPort.PIECE) {
                    // until what nobody reads fills the buffers and a write times out
                }
                assertEquals(0, port.readSome(new byte[1], 0, 1, 0), "nothing was sent");
                assertTimeoutPreemptively(NOT_AFTER,
                        () -> port.writeSome(data, 0, data.length, WRITE_TIMEOUT_MILLIS));
            } finally {
                port.release();
            }
        }
    }

    /**
     * The natives copy the whole range they are handed: a huge range must reach them in pieces,
     * or a write that can move a few kilobytes first copies all of it, and its memory and time
     * follow the range.
     */
    @Test
    void aHugeRangeCostsWhatMovesNotWhatWasOffered() throws Exception {
        final byte[] huge = new byte[HUGE_MIB * MEBIBYTE];
        near.setTimeouts(Timeouts.firstByteOrMillis(LONG_MILLIS).withWriteTimeoutMillis(WRITE_TIMEOUT_MILLIS));
        final long peakBefore = PeakMemory.resetKiB();

        far.write(new byte[] {42});
        assertEquals(1, near.read(huge), "the byte waiting");
        final long start = System.nanoTime();
        final int written = near.write(huge);
        final long took = Duration.ofNanos(System.nanoTime() - start).toMillis();
        final long grewKiB = PeakMemory.peakKiB() - peakBefore;

        assertTrue(written < huge.length, "nobody reads, yet everything was taken");
        assertTrue(took < NOT_AFTER.toMillis(), () -> "a 200 ms write returned after " + took + " ms");
        assertEquals(42, huge[0]);
        assertTrue(grewKiB < HUGE_MIB * 1024 / 4, () -> "the peak resident memory grew by " + grewKiB
                + " KiB while " + HUGE_MIB + " MiB were offered");
    }

    @Test
    void aStreamReadTheTimeoutsEndWithNothingThrowsWhileTheBlockingOneWaitsForFirstBytes()
            throws Exception {
        final InputStream stream = near.getInputStream();
        near.setTimeouts(Timeouts.firstByteOrMillis(100));
        assertThrows(SerialPortTimeoutException.class, () -> stream.read(new byte[8]));

        // Blocking: the stream returns what came, without waiting for the whole count.
        near.setTimeouts(Timeouts.blocking());
        far.write(new byte[] {1, 2, 3});
        final byte[] buffer = new byte[100];
        int got = 0;
        while (got < 3) got += stream.read(buffer, got, buffer.length - got);
        assertEquals(3, got);
    }
}
