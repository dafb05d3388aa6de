package quelmar.io;

import java.nio.file.Paths;
import java.util.Collections;
import java.util.List;

/** The serial ports of this machine, found the way its system records them. */
final class PortListing {
    private PortListing() {}

    /** Sorted by name; empty on a system it cannot list, and never an exception. */
    static List<SerialPortInfo> list() {
        String system = System.getProperty("os.name", "");
        if (system.startsWith("Windows")) {
            return SerialCommMap.read();
        }
        if (system.startsWith("Linux")) {
            return SysfsPorts.scan(Paths.get("/sys"), Paths.get("/dev"));
        }
        return Collections.emptyList();
    }
}
