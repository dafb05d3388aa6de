package quelmar.io;

import static java.nio.charset.StandardCharsets.ISO_8859_1;
import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.SplittableRandom;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Frames read whole over a pty pair, however the bytes are split across reads; the partial kept
 * across timeouts; overlong frames; the reads held while the reader is open; close and unplug.
 */
@ExtendWith(OwnThread.class)
class FramedReaderTest extends OnSerialPortPair {
    // A sanitizer's library keeps what it frees in quarantine for a while: its runs allow for it.
    private static final long MEMORY_SLACK_MIB = Long.getLong("serovix.memory.slack.mib", 0);
    // Long enough for socat to relay what was written, so that a frame is whole by then.
    private static final int WHOLE_MILLIS = 5000;
    // How long a call waits for what will not come.
    private static final int SHORT_MILLIS = 60;
    private static final Duration PROMPTLY = Duration.ofSeconds(5);
    private static final byte STX = 2;
    private static final byte ETX = 3;

    /** Bytes as one string: each char one byte. */
    static byte[] bytes(String text) {
        return text.getBytes(ISO_8859_1);
    }

    static List<String> texts(List<byte[]> frames) {
        final List<String> texts = new ArrayList<>();
        for (byte[] frame : frames) texts.add(new String(frame, ISO_8859_1));
        return texts;
    }

    static Stream<Arguments> framings() {
        return Stream.of(
                arguments("lines, any ending", Framing.lines(), "ab\r\ncd\ref\n\n", List.of("ab", "cd", "ef", "")),
                arguments("lines, LF", Framing.lines(LineEnding.LF), "ab\r\ncd\n", List.of("ab\r", "cd")),
                arguments("lines, CRLF", Framing.lines(LineEnding.CRLF), "a\rb\r\ncd\r\n", List.of("a\rb", "cd")),
                arguments("lines, CR kept", Framing.lines(LineEnding.CR).keepingDelimiter(), "ab\rc\r", List.of("ab\r", "c\r")),
                arguments("a 3-byte delimiter", Framing.delimiter(bytes("END")), "xENyEND12ENDEND", List.of("xENy", "12", "")),
                arguments("a 3-byte delimiter kept", Framing.delimiter(bytes("END")).keepingDelimiter(), "xEND12END", List.of("xEND", "12END")),
                arguments("a fixed length", Framing.fixedLength(3), "abcdefghi", List.of("abc", "def", "ghi")),
                arguments("markers", Framing.markers(STX, ETX), "zz\u0002ab\u0002c\u0003noise\u0002\u0003\u0002x\u0003", List.of("ab\u0002c", "", "x")),
                arguments("markers kept", Framing.markers(STX, ETX).keepingDelimiter(), "q\u0002ab\u0003\u0002c\u0003", List.of("\u0002ab\u0003", "\u0002c\u0003")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("framings")
    void everyFrameComesWholeWhereverTheBytesAreSplit(String name, Framing framing, String wire,
            List<String> expected) throws Exception {
        final byte[] sent = bytes(wire);
        try (FramedReader reader = near.frames(framing)) {
            // All in one read: several frames at once.
            far.write(sent);
            assertEquals(expected, texts(collect(reader, expected.size(), WHOLE_MILLIS)), "in one write");
            for (int split = 1; split < sent.length; split++) {
                final List<byte[]> got = new ArrayList<>();
                far.write(sent, 0, split);
                got.addAll(collect(reader, expected.size(), SHORT_MILLIS));  // times out mid-frame
                far.write(sent, split, sent.length - split);
                got.addAll(collect(reader, expected.size() - got.size(), WHOLE_MILLIS));
                assertEquals(expected, texts(got), "split after byte " + split);
            }
        }
    }

    // Up to count frames, each within the time; fewer when one does not come.
    private static List<byte[]> collect(FramedReader reader, int count, int millis) throws Exception {
        final List<byte[]> frames = new ArrayList<>();
        while (frames.size() < count) {
            final byte[] frame = reader.next(millis);
            if (frame == null) break;
            frames.add(frame);
        }
        return frames;
    }

    @Test
    void markersCountTheNoiseTheySkip() throws Exception {
        try (FramedReader reader = near.frames(Framing.markers(STX, ETX))) {
            far.write(bytes("noise\u0002ab\u0003xy\u0002c\u0003"));
            assertEquals(List.of("ab", "c"), texts(collect(reader, 2, WHOLE_MILLIS)));
            assertEquals(7, reader.skipped());
        }
    }

    @Test
    void aSilenceEndsAFrameThatCameInPiecesCloserThanItsGapWhereverItIsSplit() throws Exception {
        final byte[] sent = bytes("abcdef");
        try (FramedReader reader = near.frames(Framing.silenceMillis(150))) {
            for (int split = 1; split < sent.length; split++) {
                final OtherThread<byte[]> waiting = OtherThread.start("reader", () -> reader.next(WHOLE_MILLIS));
                far.write(sent, 0, split);
                Thread.sleep(20);
                far.write(sent, split, sent.length - split);
                assertEquals("abcdef", new String(waiting.result(PROMPTLY), ISO_8859_1), "split after " + split);
            }
            far.write(bytes("gh"));
            assertEquals("gh", new String(reader.next(WHOLE_MILLIS), ISO_8859_1));
            assertNull(reader.next(SHORT_MILLIS), "nothing more: a time-out, no frame");
        }
    }

    @Test
    void aLineReaderDecodesLinesAndKeepsThePartialAcrossTimeouts() throws Exception {
        try (LineReader lines = near.frames(Framing.lines()).lines(UTF_8)) {
            far.write("12".getBytes(UTF_8));
            assertNull(lines.next(300), "no whole line yet");
            far.write("34 \u00b0C\r\n".getBytes(UTF_8));
            assertEquals("1234 \u00b0C", lines.next(WHOLE_MILLIS));
        }
    }

    static Stream<Arguments> anOverlongFrameIsReportedOnceDroppedAndTheNextComesWhole() {
        final String forty = "x".repeat(40);
        return Stream.of(
                arguments("a line", Framing.lines().withMaxLength(16), forty + "\nok\n", 41),
                arguments("a delimiter", Framing.delimiter(bytes("##")).withMaxLength(16), forty + "##ok##", 42),
                arguments("markers", Framing.markers(STX, ETX).withMaxLength(16), "\u0002" + forty + "\u0003\u0002ok\u0003", 42),
                arguments("a silence", Framing.silenceMillis(200).withMaxLength(16), forty, 40));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void anOverlongFrameIsReportedOnceDroppedAndTheNextComesWhole(String name, Framing framing,
            String wire, long skipped) throws Exception {
        try (FramedReader reader = near.frames(framing)) {
            final OtherThread<byte[]> first = OtherThread.start("reader", () -> reader.next(WHOLE_MILLIS));
            far.write(bytes(wire));
            final FrameTooLongException e = assertThrows(FrameTooLongException.class, () -> first.result(PROMPTLY));
            assertEquals(16, e.maxLength());
            assertTrue(e.length() > 16, e::getMessage);
            assertTrue(e.getMessage().contains("at most 16 bytes"), e::getMessage);
            if (framing.equals(Framing.silenceMillis(200).withMaxLength(16))) {
                assertNull(reader.next(400), "the overlong frame's rest is dropped at its silence");
                far.write(bytes("ok"));
            }
            assertEquals("ok", new String(reader.next(WHOLE_MILLIS), ISO_8859_1));
            assertEquals(skipped, reader.skipped());
        }
    }

    @Test
    void fiftyMegabytesWithoutADelimiterKeepMemoryBounded() throws Exception {
        final int total = 50 << 20;
        final byte[] garbage = new byte[64 << 10];
        new SplittableRandom(50).nextBytes(garbage);
        for (int i = 0; i < garbage.length; i++) if (garbage[i] == '\n' || garbage[i] == '\r') garbage[i] = 'x';
        far.setTimeouts(Timeouts.blocking());
        try (FramedReader reader = near.frames(Framing.lines())) {
            final long before = PeakMemory.resetKiB();
            final OtherThread<Integer> source = OtherThread.start("source", () -> {
                for (int sent = 0; sent < total; sent += garbage.length) far.write(garbage);
                far.write(bytes("\nok\n"));
                return total;
            });
            int overlong = 0;
            byte[] frame = null;
            final long deadline = System.nanoTime() + Duration.ofMinutes(1).toNanos();
            while (frame == null && System.nanoTime() < deadline) {
                try {
                    frame = reader.next(WHOLE_MILLIS);
                } catch (FrameTooLongException e) {
                    overlong++;
                }
            }
            source.result(PROMPTLY);
            final long grewKiB = PeakMemory.peakKiB() - before;
            assertEquals(1, overlong, "one frame too long, reported once");
            assertArrayEquals(bytes("ok"), frame, "the line after the garbage, whole");
            assertEquals(total + 1, reader.skipped(), "the garbage and its line feed");
            assertTrue(grewKiB < (24 + MEMORY_SLACK_MIB) << 10,
                    () -> "peak memory grew by " + grewKiB + " KiB for 50 MB");
        }
    }

    @Test
    void whileOpenTheReaderHasThePortsReadsAndClosingGivesThemBackWithWhatItHeld() throws Exception {
        near.setTimeouts(Timeouts.firstByteOrMillis(WHOLE_MILLIS));
        final FramedReader reader = near.frames(Framing.lines());
        far.write(bytes("one\ntwo\nthr"));
        assertEquals("one", new String(reader.next(WHOLE_MILLIS), ISO_8859_1));
        final byte[] buffer = new byte[16];
        final String refused = assertThrows(IllegalStateException.class, () -> near.read(buffer)).getMessage();
        assertTrue(refused.contains("framed reader"), refused);
        assertThrows(IllegalStateException.class, () -> near.getInputStream().read());
        assertThrows(IllegalStateException.class, () -> near.onData(data -> {}));
        assertThrows(IllegalStateException.class, () -> near.frames(Framing.lines()));
        reader.close();
        assertNull(reader.next(0), "a closed reader reads nothing");
        assertEquals("two\nthr", new String(buffer, 0, near.read(buffer), ISO_8859_1),
                "what the reader held comes first");
        near.frames(Framing.lines()).close();
    }

    @Test
    void aListenerKeepsFramedReadersAway() throws Exception {
        near.onData(data -> {});
        assertThrows(IllegalStateException.class, () -> near.frames(Framing.lines()));
        near.stopListening();
        near.frames(Framing.lines()).close();
    }

    static Stream<Arguments> endsWhileAFrameIsAwaited() {
        return Stream.of(
                arguments("the port closed", SerialPortException.Kind.PORT_CLOSED, (Unplug) test -> test.near.close()),
                arguments("the device gone", SerialPortException.Kind.DEVICE_GONE, (Unplug) test -> test.pty.hangUp()));
    }

    /** What ends the port under a waiting reader. */
    interface Unplug {
        void on(FramedReaderTest test) throws Exception;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void endsWhileAFrameIsAwaited(String name, SerialPortException.Kind kind, Unplug end) throws Exception {
        final FramedReader reader = near.frames(Framing.lines());
        far.write(bytes("half a li"));
        assertNull(reader.next(300), "a partial line");
        final AtomicBoolean ended = new AtomicBoolean();
        final OtherThread<byte[]> waiting = OtherThread.start("reader", () -> {
            try {
                return reader.next(60_000);
            } finally {
                ended.set(true);
            }
        });
        waiting.awaitBlockedIn("readSerial");
        end.on(this);
        final SerialPortException e = assertThrows(SerialPortException.class, () -> waiting.result(PROMPTLY));
        assertEquals(kind, e.kind());
        assertTrue(ended.get());
    }

    @Test
    void aClosedReaderEndsANextInProgress() throws Exception {
        final FramedReader reader = near.frames(Framing.silenceMillis(20));
        final OtherThread<byte[]> waiting = OtherThread.start("reader", () -> reader.next(60_000));
        Thread.sleep(200);
        reader.close();
        assertNull(waiting.result(PROMPTLY));
        assertTrue(Arrays.asList(reader.toString().split(" ")).contains("closed]"), reader::toString);
    }
}
