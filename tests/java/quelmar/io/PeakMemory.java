package quelmar.io;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

/** The process's peak resident memory, from a moment on: Linux resets it on request. */
final class PeakMemory {
    private static final Path STATUS = Path.of("/proc/self/status");
    private static final Path CLEAR_REFS = Path.of("/proc/self/clear_refs");

    private PeakMemory() {}

    /** Resets the peak to what is resident now, and returns it in KiB. */
    static long resetKiB() throws IOException {
        Files.writeString(CLEAR_REFS, "5");
        return peakKiB();
    }

    /** The peak resident memory since the last reset (VmHWM), in KiB. */
    static long peakKiB() throws IOException {
        for (String line : Files.readAllLines(STATUS)) {
            if (line.startsWith("VmHWM:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        throw new IOException("no VmHWM in " + STATUS);
    }
}
