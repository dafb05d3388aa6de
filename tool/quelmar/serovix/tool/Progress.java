package quelmar.serovix.tool;

import java.io.PrintStream;

/**
 * A transfer's progress on standard error: the bar, redrawn a few times a second, only where the
 * system tells that standard error is a terminal, or where --progress asks for it; the summary line
 * at the end in every case.
 */
final class Progress {
    private static final long REDRAW_NANOS = 200_000_000;
    // Set from the command line before the command runs.
    private static volatile boolean barAsked;

    private final PrintStream out;
    private final String verb;
    private final long total;
    private final boolean drawn;
    // The clock starts with the first bytes, so that waiting for a sender is not counted.
    private long start;
    private long lastAdvanced;
    private long done;
    private long lastDrawn;
    private int drawnLength;

    Progress(PrintStream out, String verb, long total) {
        this.out = out;
        this.verb = verb;
        this.total = total;
        this.drawn = barDrawn(barAsked, Tty.stderr());
    }

    /** Whether to draw the bar whatever standard error is: the user says a person watches it. */
    static void askForBar(boolean asked) {
        barAsked = asked;
    }

    /**
     * The bar where asked for, or where the system says standard error is a terminal; not where
     * it cannot tell (Windows), so that a log or a pipe never fills with redraws.
     */
    static boolean barDrawn(boolean asked, Tty.Answer stderr) {
        return asked || stderr == Tty.Answer.TERMINAL;
    }

    void advance(long count) {
        final long now = System.nanoTime();
        if (done == 0) start = lastDrawn = now;
        lastAdvanced = now;
        done += count;
        if (drawn && now - lastDrawn >= REDRAW_NANOS) {
            lastDrawn = now;
            draw(ProgressBar.line(done, total, now - start));
        }
    }

    long done() {
        return done;
    }

    /** When the last bytes came (System.nanoTime); meaningless before the first. */
    long lastAdvanced() {
        return lastAdvanced;
    }

    /** Ends with the summary of the transfer from its first bytes to `endNanos` (System.nanoTime). */
    void finish(long endNanos) {
        if (drawnLength > 0) draw("");
        out.println(ProgressBar.summary(verb, done, done == 0 ? 0 : endNanos - start));
    }

    private void draw(String line) {
        // Padded so that a shorter line covers the longer one before it.
        final String padding = " ".repeat(Math.max(0, drawnLength - line.length()));
        out.print("\r" + line + padding + (line.isEmpty() ? "\r" : ""));
        out.flush();
        drawnLength = line.length();
    }
}
