package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Framings as values: a silence's gap at a rate, the longest frame, what is refused, in words. */
class FramingTest {
    static Stream<Arguments> aSilenceIsWholeMillisecondsRoundedUpAtThePortsRate() {
        return Stream.of(
                // 3.5 characters of 11 bits at 9600: 4.01 ms.
                arguments(Framing.modbusRtu(), "9600 8E1", 5),
                arguments(Framing.modbusRtu(), "19200 8N2", 3),
                // Above 19200 the standard fixes 1.75 ms.
                arguments(Framing.modbusRtu(), "38400 8E1", 2),
                arguments(Framing.modbusRtu(), "115200 8N1", 2),
                // 10 bits a character: 3.65 ms.
                arguments(Framing.silenceCharacters(3.5), "9600 8N1", 4),
                arguments(Framing.silenceCharacters(3.5), "115200 8N1", 1),
                arguments(Framing.silenceCharacters(20), "1200 7E1", 167),
                arguments(Framing.silenceMillis(7), "9600 8N1", 7));
    }

    @ParameterizedTest(name = "{0} at {1}")
    @MethodSource
    void aSilenceIsWholeMillisecondsRoundedUpAtThePortsRate(Framing framing, String settings, int millis) {
        assertEquals(millis, framing.gapMillisAt(LineSettings.parse(settings)));
        assertEquals(Framing.silenceMillis(millis).withMaxLength(framing.maxLength()),
                framing.at(LineSettings.parse(settings)));
    }

    @Test
    void everyFramingHasALongestFrame() {
        assertEquals(Framing.DEFAULT_MAX_LENGTH, Framing.lines().maxLength());
        assertEquals(256, Framing.modbusRtu().maxLength());
        assertEquals(12, Framing.fixedLength(12).maxLength());
        assertEquals(100, Framing.markers((byte) 2, (byte) 3).withMaxLength(100).maxLength());
        assertNotEquals(Framing.lines(), Framing.lines().withMaxLength(100));
    }

    @Test
    void framingsWithoutMeaningAreRefused() {
        assertThrows(IllegalArgumentException.class, () -> Framing.delimiter());
        assertThrows(IllegalArgumentException.class, () -> Framing.fixedLength(0));
        assertThrows(IllegalArgumentException.class, () -> Framing.silenceMillis(0));
        assertThrows(IllegalArgumentException.class, () -> Framing.silenceCharacters(Double.NaN));
        assertThrows(IllegalArgumentException.class, () -> Framing.lines().withMaxLength(0));
        assertThrows(IllegalArgumentException.class, () -> Framing.fixedLength(4).withMaxLength(8));
        assertThrows(IllegalStateException.class, () -> Framing.fixedLength(4).keepingDelimiter());
        assertThrows(IllegalStateException.class, () -> Framing.silenceMillis(4).keepingDelimiter());
    }

    @Test
    void framingsInWords() {
        assertEquals("lines (LF, CRLF or CR), at most 8192 bytes", Framing.lines().toString());
        assertEquals("frames ending in CRLF kept, at most 8192 bytes",
                Framing.lines(LineEnding.CRLF).keepingDelimiter().toString());
        assertEquals("frames from 0x02 to 0x03, at most 8192 bytes", Framing.markers((byte) 2, (byte) 3).toString());
        assertEquals("frames ending at 3.5 characters of silence (1.75 ms above 19200 baud), at most 256 bytes",
                Framing.modbusRtu().toString());
    }
}
