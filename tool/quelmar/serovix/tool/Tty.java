package quelmar.serovix.tool;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/** Whether a standard stream is a terminal: a person watching, or typing. */
final class Tty {
    private static final int STANDARD_INPUT = 0;
    private static final int STANDARD_ERROR = 2;

    /** What the system tells of a stream. */
    enum Answer { TERMINAL, NOT_A_TERMINAL, UNKNOWN }

    private Tty() {}

    /** Where the system does not say, the console's presence (which describes stdin and stdout). */
    static boolean stdinIsTerminal() {
        final Answer answer = of(STANDARD_INPUT);
        return answer == Answer.UNKNOWN ? System.console() != null : answer == Answer.TERMINAL;
    }

    /** UNKNOWN on Windows: Java has no way there to ask about standard error alone. */
    static Answer stderr() {
        return of(STANDARD_ERROR);
    }

    private static Answer of(int descriptor) {
        // Linux names the file behind each descriptor; other systems name none.
        final Path link = Paths.get("/proc/self/fd/" + descriptor);
        if (!Files.isSymbolicLink(link)) return Answer.UNKNOWN;
        try {
            return ofFile(Files.readSymbolicLink(link).toString());
        } catch (IOException e) {
            return Answer.UNKNOWN;
        }
    }

    /**
     * What the file behind a descriptor, as /proc/self/fd names it, is: a pseudo-terminal, a
     * virtual console or a serial line is a terminal; a file, a pipe ("pipe:[8812]"), a socket or
     * /dev/null is not.
     */
    static Answer ofFile(String target) {
        return target.startsWith("/dev/pts/") || target.startsWith("/dev/tty") || target.equals("/dev/console")
                ? Answer.TERMINAL : Answer.NOT_A_TERMINAL;
    }
}
