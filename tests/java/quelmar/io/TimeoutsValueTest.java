package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static quelmar.io.Serovix.MAXDWORD;

import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The named timeouts: the COMMTIMEOUTS values each stands for, and each in words. */
class TimeoutsValueTest {

    static Stream<Arguments> eachModeIsItsCommTimeoutsAndReadsInWords() {
        return Stream.of(
                arguments(Timeouts.nonBlocking(), new int[] {MAXDWORD, 0, 0, 0, 0},
                        "non-blocking, writes until all is taken"),
                arguments(Timeouts.blocking(), new int[] {0, 0, 0, 0, 0},
                        "blocking until the whole count, writes until all is taken"),
                arguments(Timeouts.firstByteOrMillis(500).withWriteTimeoutMillis(1000),
                        new int[] {MAXDWORD, MAXDWORD, 500, 0, 1000},
                        "first byte or 500 ms, writes within 1000 ms"),
                arguments(Timeouts.totalMillis(200), new int[] {0, 0, 200, 0, 0},
                        "total 200 ms, writes until all is taken"),
                arguments(Timeouts.interByteGapMillis(20), new int[] {20, 0, 0, 0, 0},
                        "inter-byte gap 20 ms, writes until all is taken"),
                arguments(Timeouts.replyThenGapMillis(1000, 2), new int[] {2, 0, 1000, 0, 0},
                        "reply within 1000 ms, then a gap of 2 ms, writes until all is taken"),
                arguments(Timeouts.raw(MAXDWORD, 10, MAXDWORD, 2, 100),
                        new int[] {MAXDWORD, 10, MAXDWORD, 2, 100},
                        "read interval 4294967295 ms, multiplier 10 ms, constant 4294967295 ms, "
                                + "writes within 2 ms a byte + 100 ms"));
    }

    @ParameterizedTest(name = "{2}")
    @MethodSource
    void eachModeIsItsCommTimeoutsAndReadsInWords(Timeouts timeouts, int[] values, String words) {
        assertArrayEquals(values, new int[] {timeouts.readInterval(), timeouts.readMultiplier(),
            timeouts.readConstant(), timeouts.writeMultiplier(), timeouts.writeConstant()});
        assertEquals(words, timeouts.toString());
        assertEquals(timeouts, Timeouts.raw(values[0], values[1], values[2], values[3], values[4]));
    }

    @Test
    void valuesWithoutMeaningAreRefused() {
        final Executable[] refused = {
            () -> Timeouts.firstByteOrMillis(0),
            () -> Timeouts.totalMillis(-5),
            () -> Timeouts.interByteGapMillis(0),
            () -> Timeouts.replyThenGapMillis(0, 2),
            () -> Timeouts.replyThenGapMillis(1000, 0),
            () -> Timeouts.blocking().withWriteTimeoutMillis(-1),
            // Windows refuses it: it reads as neither the special case nor a timeout.
            () -> Timeouts.raw(MAXDWORD, MAXDWORD, MAXDWORD, 0, 0),
        };
        for (Executable executable : refused) {
            assertThrows(IllegalArgumentException.class, executable);
        }
    }
}
