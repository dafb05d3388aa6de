package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.DataInputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.time.Duration;
import java.util.Arrays;
import java.util.List;
import java.util.SplittableRandom;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestReporter;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The port's streams: exact both ways at once; ended by close() from another thread, and by an
 * unplug as a socket's are by a reset; closing twice.
 */
@ExtendWith(OwnThread.class)
class PortStreamsTest extends OnSerialPortPair {
    private static final int MEBIBYTE = 1 << 20;
    private static final Duration TRANSFER_LIMIT = Duration.ofSeconds(90);
    private static final Duration RESULT_LIMIT = Duration.ofSeconds(10);
    // One slice, plus generous room for scheduling on a loaded machine.
    private static final Duration WITHIN_A_SLICE =
            Duration.ofMillis(SerialPort.SLICE_MILLIS).plusSeconds(1);
    // Uneven chunks, so that writes start and end at odd offsets.
    private static final int[] CHUNKS = {1, 4093, 65536, 777, 16384};

    @Test
    void aMebibyteCrossesEachWayAtOnceByteExact(TestReporter reporter) throws Exception {
        final byte[] outbound = randomBytes(1);
        final byte[] inbound = randomBytes(2);
        final byte[] atFar = new byte[MEBIBYTE];
        final byte[] atNear = new byte[MEBIBYTE];

        final long start = System.nanoTime();
        final List<OtherThread<Void>> transfers = List.of(
                OtherThread.start("near writer", () -> send(near.getOutputStream(), outbound)),
                OtherThread.start("far reader", () -> receive(far.getInputStream(), atFar)),
                OtherThread.start("far writer", () -> send(far.getOutputStream(), inbound)),
                OtherThread.start("near reader", () -> receive(near.getInputStream(), atNear)));
        for (OtherThread<Void> transfer : transfers) transfer.result(TRANSFER_LIMIT);
        reporter.publishEntry("1 MiB each way at once through the streams, milliseconds",
                Long.toString(Duration.ofNanos(System.nanoTime() - start).toMillis()));

        assertEquals(-1, Arrays.mismatch(outbound, atFar), "the first byte that differs at far");
        assertEquals(-1, Arrays.mismatch(inbound, atNear), "the first byte that differs at near");
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"stream", "port"})
    void closeFromAnotherThreadEndsABlockedReadWithinASlice(String through) throws Exception {
        final OtherThread<Object> read = OtherThread.start("reader", () -> {
            if (through.equals("stream")) return near.getInputStream().read();
            return assertThrows(SerialPortException.class, () -> near.read(new byte[16])).kind();
        });
        read.awaitBlockedIn("readSerial");
        final long start = System.nanoTime();
        near.close();
        final Object ended = read.result(RESULT_LIMIT);
        final Duration took = Duration.ofNanos(System.nanoTime() - start);
        assertEquals(through.equals("stream") ? (Object) (-1) : SerialPortException.Kind.PORT_CLOSED,
                ended);
        assertTrue(took.compareTo(WITHIN_A_SLICE) < 0, () -> "the read ended " + took + " later");
        assertEquals("SerialPort[" + pty.a + " closed]", near.toString());
    }

    /** As a socket's: an interrupt neither ends the wait nor harms the port, and stays set. */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"stream", "port"})
    void anInterruptedThreadsReadWaitsForItsByteAndKeepsItsInterrupt(String through)
            throws Exception {
        final OtherThread<List<Object>> read = OtherThread.start("reader", () -> {
            Thread.currentThread().interrupt();
            final byte[] one = new byte[1];
            final int got = through.equals("stream") ? near.getInputStream().read()
                    : near.read(one) == 1 ? one[0] : -1;
            return List.of(got, Thread.currentThread().isInterrupted());
        });
        read.awaitBlockedIn("readSerial");
        Thread.sleep(3 * SerialPort.SLICE_MILLIS);
        far.write(new byte[] {7});
        assertEquals(List.of(7, true), read.result(RESULT_LIMIT));
        assertTrue(near.isOpen());
    }

    @Test
    void aSecondCloseReturnsOnlyOnceThePortCanBeOpenedAgain() throws Exception {
        final OtherThread<Object> read = OtherThread.start("reader",
                () -> assertThrows(SerialPortException.class, () -> near.read(new byte[16])).kind());
        read.awaitBlockedIn("readSerial");
        // The first close waits up to a slice for the blocked read before it gives the device back.
        final Thread firstClose = new Thread(near::close, "first close");
        firstClose.start();
        awaitWaitingIn(firstClose, "awaitCallsInProgress");
        near.close();
        SerialPort.open(pty.a).close();
        firstClose.join(RESULT_LIMIT.toMillis());
        assertEquals(SerialPortException.Kind.PORT_CLOSED, read.result(RESULT_LIMIT));
    }

    /** A call of the port's streams. */
    interface StreamCall {
        Object on(SerialPort port) throws Exception;
    }

    static Stream<Arguments> aGoneDeviceThrowsOnTheStreamsAsAResetSocketDoes() {
        final byte[] data = new byte[16];
        return Stream.of(
                arguments("read()", (StreamCall) port -> port.getInputStream().read()),
                arguments("read(array)", (StreamCall) port -> port.getInputStream().read(data)),
                arguments("available()", (StreamCall) port -> port.getInputStream().available()),
                arguments("write(byte)", (StreamCall) port -> {
                    port.getOutputStream().write(1);
                    return null;
                }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void aGoneDeviceThrowsOnTheStreamsAsAResetSocketDoes(String name, StreamCall call)
            throws Exception {
        pty.hangUp();
        final SerialPortException gone =
                assertThrows(SerialPortException.class, () -> call.on(near), name);
        assertEquals(SerialPortException.Kind.DEVICE_GONE, gone.kind(), gone::getMessage);
        near.close();
        assertEquals(-1, near.getInputStream().read(), "after close, the end of the stream");
        assertEquals(0, near.getInputStream().available(), "after close");
    }

    @Test
    void anUnplugEndsABlockedStreamReadWithDeviceGone() throws Exception {
        final OtherThread<Object> read = OtherThread.start("reader", () -> near.getInputStream().read());
        read.awaitBlockedIn("readSerial");
        pty.hangUp();
        final SerialPortException gone =
                assertThrows(SerialPortException.class, () -> read.result(RESULT_LIMIT));
        assertEquals(SerialPortException.Kind.DEVICE_GONE, gone.kind(), gone::getMessage);
    }

    private static void awaitWaitingIn(Thread thread, String method) {
        final long deadline = System.nanoTime() + RESULT_LIMIT.toNanos();
        while (Arrays.stream(thread.getStackTrace()).noneMatch(f -> f.getMethodName().equals(method))) {
            assertTrue(System.nanoTime() < deadline, () -> thread.getName() + " never waited in " + method);
            Thread.onSpinWait();
        }
    }

    private static byte[] randomBytes(long seed) {
        final byte[] bytes = new byte[MEBIBYTE];
        new SplittableRandom(seed).nextBytes(bytes);
        return bytes;
    }

    private static Void send(OutputStream stream, byte[] data) throws Exception {
        int at = 0;
        for (int call = 0; at < data.length; ++call) {
            final int length = Math.min(CHUNKS[call % CHUNKS.length], data.length - at);
            stream.write(data, at, length);
            at += length;
        }
        return null;
    }

    private static Void receive(InputStream stream, byte[] into) throws Exception {
        new DataInputStream(stream).readFully(into);
        return null;
    }
}
