package quelmar.io.drivers;

import static java.nio.charset.StandardCharsets.US_ASCII;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Random;
import org.junit.jupiter.api.Test;
import quelmar.io.FramedReader;
import quelmar.io.Framing;
import quelmar.io.LineReader;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;

/**
 * Whole frames over real drivers: lines across the 16550 pair and over cdc-acm, written in pieces
 * cut anywhere; frames ended by a silence across the 16550 pair.
 */
class FramedReadsTest {
    private static final int LINES = 200;
    private static final int FRAMES = 30;
    private static final int LINE_MILLIS = 10_000;
    private static final int GAP_MILLIS = 100;

    @Test
    void linesCrossThe16550PairWhole() throws Exception {
        try (SerialPort from = SerialPort.open(Guest.PAIR_A); SerialPort to = SerialPort.open(Guest.PAIR_B)) {
            assertLinesCross(from, to, LineSettings.parse("115200 8N1"));
        }
    }

    @Test
    void linesCrossCdcAcmWhole() throws Exception {
        try (SerialPort from = SerialPort.open(Guest.GADGET); SerialPort to = SerialPort.open(Guest.acmPort())) {
            assertLinesCross(from, to, LineSettings.parse("9600 8N1"));
        }
    }

    private static void assertLinesCross(SerialPort from, SerialPort to, LineSettings settings) throws Exception {
        from.configure(settings);
        to.configure(settings);
        final StringBuilder text = new StringBuilder();
        for (int i = 0; i < LINES; i++) text.append(String.format("line %04d %s\r\n", i, "x".repeat(i % 50)));
        final byte[] sent = text.toString().getBytes(US_ASCII);
        try (LineReader lines = to.frames(Framing.lines()).lines(US_ASCII)) {
            final Random cuts = new Random(LINES);
            for (int at = 0; at < sent.length; ) {
                final int piece = Math.min(sent.length - at, 1 + cuts.nextInt(97));
                from.write(sent, at, piece);
                at += piece;
            }
            for (int i = 0; i < LINES; i++) {
                assertEquals(String.format("line %04d %s", i, "x".repeat(i % 50)), lines.next(LINE_MILLIS),
                        from.name() + " to " + to.name());
            }
        }
    }

    @Test
    void framesEndedBySilenceCrossThe16550PairWhole() throws Exception {
        try (SerialPort from = SerialPort.open(Guest.PAIR_A); SerialPort to = SerialPort.open(Guest.PAIR_B)) {
            from.configure(LineSettings.parse("115200 8N1"));
            to.configure(LineSettings.parse("115200 8N1"));
            try (FramedReader frames = to.frames(Framing.silenceMillis(GAP_MILLIS))) {
                for (int i = 0; i < FRAMES; i++) {
                    final byte[] frame = Bytes.pattern(1 + i * 7, 8);
                    from.write(frame);
                    assertArrayEquals(frame, frames.next(LINE_MILLIS), "frame " + i);
                    assertEquals(null, frames.next(0), "nothing after frame " + i);
                    Thread.sleep(GAP_MILLIS * 3);
                }
                assertEquals(0, frames.skipped());
            }
        }
    }
}
