package quelmar.io;

import static java.nio.charset.StandardCharsets.ISO_8859_1;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.ByteArrayOutputStream;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * available() on a local port counts what can be read without waiting, and those bytes are the
 * next read, in order, whichever way the port is read.
 */
@ExtendWith(OwnThread.class)
class AvailableTest extends OnSerialPortPair {
    private static final long LIMIT_MILLIS = 10_000;
    private static final int WAIT_MILLIS = 5000;

    // Waits until available() counts this many: socat relays on its own time.
    private void awaitAvailable(int count) throws Exception {
        final long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(LIMIT_MILLIS);
        int now;
        while ((now = near.available()) < count && System.nanoTime() < deadline) Thread.sleep(5);
        assertEquals(count, now, "available()");
    }

    @Test
    void countsWhatWaitsWhatIsLeftAfterAPartialReadAndNothing() throws Exception {
        assertEquals(0, near.available(), "nothing there");
        assertEquals(0, near.getInputStream().available(), "nothing there, through the stream");
        far.write(FramedReaderTest.bytes("hello"));
        awaitAvailable(5);
        assertEquals(5, near.getInputStream().available(), "the stream's");
        near.setTimeouts(Timeouts.nonBlocking());
        final byte[] two = new byte[2];
        assertEquals(2, near.read(two));
        assertEquals(3, near.available(), "after a partial read");
        near.purge(Purge.INPUT);
        assertEquals(0, near.available(), "after a purge of the input");
        near.close();
        assertEquals(0, near.getInputStream().available(), "a closed port's stream");
    }

    @Test
    void aReadWaitingOnAnotherThreadDoesNotHoldItUp() throws Exception {
        near.setTimeouts(Timeouts.blocking());
        final byte[] three = new byte[3];
        final OtherThread<Integer> reader = OtherThread.start("reader", () -> near.read(three));
        reader.awaitBlockedIn("readSerial");
        assertEquals(0, OtherThread.call(near::available).intValue(), "the waiting read takes what comes");
        far.write(FramedReaderTest.bytes("xyz"));
        assertEquals(3, reader.result(java.time.Duration.ofSeconds(10)).intValue());
        assertEquals("xyz", new String(three, ISO_8859_1));
    }

    /** One way of reading everything that comes, until count bytes. */
    interface ReadPath {
        String readAll(SerialPort port, int count) throws Exception;
    }

    static Stream<Arguments> theBytesCountedAreTheNextReadByEveryPath() {
        return Stream.of(
                arguments("read(array)", (ReadPath) (port, count) -> {
                    port.setTimeouts(Timeouts.firstByteOrMillis(WAIT_MILLIS));
                    final ByteArrayOutputStream got = new ByteArrayOutputStream();
                    final byte[] buffer = new byte[3];
                    while (got.size() < count) got.write(buffer, 0, port.read(buffer));
                    return got.toString(ISO_8859_1);
                }),
                arguments("the stream", (ReadPath) (port, count) -> {
                    final ByteArrayOutputStream got = new ByteArrayOutputStream();
                    while (got.size() < count) got.write(port.getInputStream().read());
                    return got.toString(ISO_8859_1);
                }),
                arguments("a listener", (ReadPath) (port, count) -> {
                    final ByteArrayOutputStream got = new ByteArrayOutputStream();
                    port.onData(data -> {
                        synchronized (got) {
                            got.write(data, 0, data.length);
                        }
                    });
                    final long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(LIMIT_MILLIS);
                    while (System.nanoTime() < deadline) {
                        synchronized (got) {
                            if (got.size() >= count) break;
                        }
                        Thread.sleep(5);
                    }
                    port.stopListening();
                    return got.toString(ISO_8859_1);
                }),
                arguments("a framed reader", (ReadPath) (port, count) -> {
                    try (FramedReader reader = port.frames(Framing.fixedLength(count))) {
                        return new String(reader.next(WAIT_MILLIS), ISO_8859_1);
                    }
                }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void theBytesCountedAreTheNextReadByEveryPath(String name, ReadPath path) throws Exception {
        far.write(FramedReaderTest.bytes("abcdef"));
        awaitAvailable(6);
        far.write(FramedReaderTest.bytes("ghij"));
        assertEquals("abcdefghij", path.readAll(near, 10));
    }
}
