package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Windows' COMMTIMEOUTS rules for reads, as the read loop of every kind of port follows them. */
class ReadPlanTest {

    @ParameterizedTest(name = "{0}/{1}/{2} for {3} bytes: {4}")
    @CsvSource({
        // interval, multiplier, constant, count, ends how, total ms, interval ms
        "-1, 0, 0, 10, at once, -1, -1",
        "-1, -1, 0, 10, at once, -1, -1",
        "-1, -1, 500, 10, with the first bytes, 500, -1",
        "-1, 0, 500, 10, with bytes there at the call, 500, -1",
        "-1, 10, 500, 10, with bytes there at the call, 600, -1",
        "0, 0, 0, 10, with the whole count, -1, -1",
        "0, 10, 200, 100, with the whole count, 1200, -1",
        "100, 0, 0, 10, with the whole count, -1, 100",
        "50, 0, 1000, 10, with the whole count, 1000, 50",
        // Unsigned and in 64 bits: neither wraps.
        "0, -2, 0, 2147483647, with the whole count, 9223372028264841218, -1",
        "0, -2, -2, 1, with the whole count, 8589934588, -1",
    })
    void readsEndAsWindowsSays(int interval, int multiplier, int constant, int count, String ends,
            long totalMillis, long intervalMillis) {
        final ReadPlan plan =
                ReadPlan.of(Timeouts.raw(interval, multiplier, constant, 0, 0), count);
        assertEquals(ends, plan.immediate ? "at once"
                : plan.endsWithFirstBytes ? "with the first bytes"
                : plan.endsWithBufferedBytes ? "with bytes there at the call"
                : "with the whole count");
        assertEquals(totalMillis, plan.totalMillis, "total");
        assertEquals(intervalMillis, plan.intervalMillis, "interval");
    }
}
