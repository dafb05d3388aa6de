package quelmar.serovix.tool;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * Whether a port is a pseudo-terminal (socat's, a container's): it takes any baud rate and moves
 * bytes as fast as both ends go, so a rate there is not really applied.
 */
final class PseudoTerminal {
    // Linux's majors of the pty slaves (the /dev/pts devices).
    private static final long FIRST_MAJOR = 136;
    private static final long LAST_MAJOR = 143;

    private PseudoTerminal() {}

    static boolean is(String portName) {
        try {
            final Path device = Paths.get(portName).toRealPath();
            if (device.startsWith("/dev/pts/")) return true;
            final long major = major((Long) Files.getAttribute(device, "unix:rdev"));
            return major >= FIRST_MAJOR && major <= LAST_MAJOR;
        } catch (IOException | UnsupportedOperationException | IllegalArgumentException e) {
            // No such file (a network port, COM3), no path (InvalidPathException), or a system
            // that does not say: not one we know.
            return false;
        }
    }

    /** The major number of a device number as glibc packs it. */
    private static long major(long rdev) {
        return ((rdev >>> 8) & 0xfff) | ((rdev >>> 32) & ~0xfffL);
    }
}
