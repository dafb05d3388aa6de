package quelmar.serovix.tool;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/** Whether a standard stream is a terminal: a person watching, or typing. */
final class Tty {
    private static final int STANDARD_INPUT = 0;
    private static final int STANDARD_ERROR = 2;

    private Tty() {}

    static boolean stdinIsTerminal() {
        return isTerminal(STANDARD_INPUT);
    }

    static boolean stderrIsTerminal() {
        return isTerminal(STANDARD_ERROR);
    }

    private static boolean isTerminal(int descriptor) {
        // Linux names the file behind each descriptor; elsewhere the console is the best guess.
        final Path link = Paths.get("/proc/self/fd/" + descriptor);
        if (Files.isSymbolicLink(link)) {
            try {
                final String target = Files.readSymbolicLink(link).toString();
                return target.startsWith("/dev/pts/") || target.startsWith("/dev/tty");
            } catch (IOException e) {
                return false;
            }
        }
        return System.console() != null;
    }
}
