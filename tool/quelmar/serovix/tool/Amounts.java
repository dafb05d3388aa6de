package quelmar.serovix.tool;

import java.util.Locale;

/** Byte counts, rates and times in the few characters a person takes in at a glance. */
final class Amounts {
    private static final String[] UNITS = {"KiB", "MiB", "GiB", "TiB"};
    /**
     * The shortest time a rate is given over: the clock starts with the first bytes, so over less
     * the rate is mostly those bytes, which came in no time.
     */
    static final long MIN_RATE_NANOS = 10_000_000;
    private static final double NANOS_PER_SECOND = 1e9;
    private static final long NANOS_PER_MILLI = 1_000_000;

    private Amounts() {}

    /** "512 B", "1.5 KiB", "1.0 MiB". */
    static String bytes(long count) {
        if (count < 1024) return count + " B";
        double value = count;
        int unit = -1;
        while (value >= 1024 && unit < UNITS.length - 1) {
            value /= 1024;
            unit++;
        }
        return String.format(Locale.ROOT, "%.1f %s", value, UNITS[unit]);
    }

    /** "1.2 MiB/s"; a rate over no time yet is unknown. */
    static String rate(long count, long nanos) {
        if (nanos <= 0) return "- B/s";
        return bytes(Math.round(count * NANOS_PER_SECOND / nanos)) + "/s";
    }

    /** "< 1 ms", "840 ms", "1.25 s"; a clock that went back counts as no time. */
    static String duration(long nanos) {
        if (nanos < NANOS_PER_MILLI) return "< 1 ms";
        if (nanos < NANOS_PER_SECOND) return nanos / NANOS_PER_MILLI + " ms";
        return String.format(Locale.ROOT, "%.2f s", nanos / NANOS_PER_SECOND);
    }

    /** A wall-clock span such as "0:07" or "1:02:03". */
    static String clock(long totalSeconds) {
        final long hours = totalSeconds / 3600;
        final long minutes = totalSeconds / 60 % 60;
        final long secs = totalSeconds % 60;
        return hours > 0
                ? String.format(Locale.ROOT, "%d:%02d:%02d", hours, minutes, secs)
                : String.format(Locale.ROOT, "%d:%02d", minutes, secs);
    }
}
