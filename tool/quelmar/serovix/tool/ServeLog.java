package quelmar.serovix.tool;

import java.io.PrintStream;

/**
 * What the port server tells on standard error: clients coming, going and refused; with
 * --verbose also each request a client makes of the port and what the port did with it.
 */
final class ServeLog {
    private final PrintStream err;
    private final boolean verbose;

    ServeLog(PrintStream err, boolean verbose) {
        this.err = err;
        this.verbose = verbose;
    }

    void say(String line) {
        synchronized (err) {
            err.println("serovix serve: " + line);
            err.flush();
        }
    }

    /** A request and its outcome, told only with --verbose. */
    void detail(String line) {
        if (verbose) say(line);
    }
}
