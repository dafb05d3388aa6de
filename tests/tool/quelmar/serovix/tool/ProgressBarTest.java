package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class ProgressBarTest {
    private static final long MIB = 1 << 20;
    private static final long SECOND = 1_000_000_000L;

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        // done    | total   | elapsed ns | line
        "0         | 1048576 | 0          | [------------------------]   0%  0 B of 1.0 MiB  - B/s  ETA -:--",
        "262144    | 1048576 | 250000000  | [######------------------]  25%  256.0 KiB of 1.0 MiB  1.0 MiB/s  ETA 0:01",
        "1048576   | 1048576 | 500000000  | [########################] 100%  1.0 MiB of 1.0 MiB  2.0 MiB/s  ETA 0:00",
        "10        | 100     | 1000000000 | [##----------------------]  10%  10 B of 100 B  10 B/s  ETA 0:09",
        // More than announced, or an empty file: never past a full bar.
        "200       | 100     | 1000000000 | [########################] 100%  200 B of 100 B  200 B/s  ETA 0:00",
        "0         | 0       | 1000000000 | [########################] 100%  0 B of 0 B  0 B/s  ETA -:--",
        "1536      | -1      | 1000000000 | 1.5 KiB  1.5 KiB/s",
    })
    void drawsTheTransferSoFar(long done, long total, long elapsed, String expected) {
        assertEquals(expected, ProgressBar.line(done, total, elapsed));
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "sent     | 1048576 | 500000000 | sent 1048576 bytes (1.0 MiB) in 500 ms, 2.0 MiB/s",
        "sent     | 3145728 | 1500000000| sent 3145728 bytes (3.0 MiB) in 1.50 s, 2.0 MiB/s",
        "received | 20480   | 20000000  | received 20480 bytes (20.0 KiB) in 20 ms, 1000.0 KiB/s",
        // Nothing, or all in one go: no time worth a rate, and never a negative one.
        "received | 0       | 0         | received 0 bytes",
        "received | 0       | 2000000000| received 0 bytes",
        "received | 1       | 0         | received 1 byte (1 B) in < 1 ms",
        "received | 5000    | 400000    | received 5000 bytes (4.9 KiB) in < 1 ms",
        "received | 5000    | -20000    | received 5000 bytes (4.9 KiB) in < 1 ms",
        "sent     | 5000    | 3000000   | sent 5000 bytes (4.9 KiB) in 3 ms",
    })
    void summarisesTheTransfer(String verb, long done, long elapsed, String expected) {
        assertEquals(expected, ProgressBar.summary(verb, done, elapsed));
    }

    @ParameterizedTest
    @CsvSource({"1023, 1023 B", "1024, 1.0 KiB", "1536, 1.5 KiB", "1048575, 1024.0 KiB",
        "1073741824, 1.0 GiB", "1099511627776000, 1000.0 TiB"})
    void writesByteCountsInTheirUnit(long count, String expected) {
        assertEquals(expected, Amounts.bytes(count));
    }

    @ParameterizedTest
    @CsvSource({"0, 0:00", "59, 0:59", "61, 1:01", "3599, 59:59", "3725, 1:02:05"})
    void writesTimeLeftAsAClock(long seconds, String expected) {
        assertEquals(expected, Amounts.clock(seconds));
    }

    @org.junit.jupiter.api.Test
    void takesTheTimeLeftFromTheRateSoFar() {
        // A quarter in 30 s: 90 s to go.
        assertEquals("[######------------------]  25%  256.0 KiB of 1.0 MiB  8.5 KiB/s  ETA 1:30",
                ProgressBar.line(MIB / 4, MIB, 30 * SECOND));
    }
}
