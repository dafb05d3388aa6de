package quelmar.serovix.tool;

import java.util.Locale;

/** The one-line picture of a transfer under way: bar, share, bytes, rate and time left. */
final class ProgressBar {
    static final long UNKNOWN = -1;
    private static final int WIDTH = 24;

    private ProgressBar() {}

    /**
     * With the total known: "[######------------------]  25%  256.0 KiB of 1.0 MiB  1.0 MiB/s  ETA 0:01";
     * without it, the bytes and the rate only.
     */
    static String line(long done, long total, long elapsedNanos) {
        final String rate = Amounts.rate(done, elapsedNanos);
        if (total == UNKNOWN) return Amounts.bytes(done) + "  " + rate;
        final double share = total == 0 ? 1 : Math.min(1, (double) done / total);
        final int filled = (int) (share * WIDTH);
        return "[" + "#".repeat(filled) + "-".repeat(WIDTH - filled) + "] "
                + String.format(Locale.ROOT, "%3d%%", (int) (share * 100)) + "  "
                + Amounts.bytes(done) + " of " + Amounts.bytes(total) + "  " + rate
                + "  ETA " + timeLeft(done, total, elapsedNanos);
    }

    /**
     * "sent 1048576 bytes (1.0 MiB) in 840 ms, 1.2 MiB/s"; the rate only over a time it means
     * something in, and nothing but the count when there was nothing.
     */
    static String summary(String verb, long done, long elapsedNanos) {
        if (done == 0) return verb + " 0 bytes";
        final String summary = verb + " " + done + (done == 1 ? " byte (" : " bytes (") + Amounts.bytes(done)
                + ") in " + Amounts.duration(elapsedNanos);
        return elapsedNanos < Amounts.MIN_RATE_NANOS ? summary : summary + ", " + Amounts.rate(done, elapsedNanos);
    }

    private static String timeLeft(long done, long total, long elapsedNanos) {
        if (done == 0 || elapsedNanos <= 0) return "-:--";
        final double nanosLeft = (double) elapsedNanos * (total - done) / done;
        return Amounts.clock((long) Math.ceil(nanosLeft / 1e9));
    }
}
