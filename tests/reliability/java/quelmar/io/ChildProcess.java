package quelmar.io;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.List;

/**
 * The other process of the tests that need two: a JVM of its own that loads the library and opens
 * a port, and prints the codes it met, one a line, for the test to read.
 *
 * <pre>
 *   open DEVICE       opens DEVICE and prints the code of the open (0 when it opened)
 *   exhaust DEVICE    opens files until no descriptor is left, then tries DEVICE, giving back
 *                     one file after each failure: prints each failed open's code, then 0
 * </pre>
 */
final class ChildProcess {
    private static final int MOST_FILES = 1 << 20;

    private ChildProcess() {}

    public static void main(String[] args) throws IOException {
        final String device = args[1];
        switch (args[0]) {
            case "open" -> System.out.println(openAndClose(device));
            case "exhaust" -> exhaustThenOpen(device);
            default -> throw new IllegalArgumentException(args[0]);
        }
    }

    private static int openAndClose(String device) {
        final long port = Serovix.openSerialPort(device);
        final int code = port == Serovix.NO_PORT ? Serovix.getLastError() : 0;
        Serovix.closePort(port);
        return code;
    }

    private static void exhaustThenOpen(String device) throws IOException {
        Serovix.getLastError();  // the library loaded while descriptors are left for it
        final Deque<InputStream> files = new ArrayDeque<>();
        try {
            for (int i = 0; i < MOST_FILES; ++i) files.push(new FileInputStream("/dev/null"));
        } catch (IOException noDescriptorLeft) {
            // as intended
        }
        final List<Integer> codes = new ArrayList<>();
        int code;
        while ((code = openAndClose(device)) != 0 && !files.isEmpty()) {
            codes.add(code);
            files.pop().close();
        }
        for (InputStream file : files) file.close();
        codes.add(code);
        codes.forEach(System.out::println);
    }
}
