package quelmar.serovix.tool;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;

/** A FILE argument: a file's path, or "-" for standard input or output. */
final class FileArgument {
    private static final String STANDARD_STREAM = "-";

    private FileArgument() {}

    static InputStream input(Path file) throws IOException {
        if (isStandardStream(file)) return new FileInputStream(FileDescriptor.in);
        return Files.newInputStream(file);
    }

    /** The byte count to expect, or {@link ProgressBar#UNKNOWN} for a stream or a device. */
    static long size(Path file) throws IOException {
        if (isStandardStream(file) || !Files.isRegularFile(file)) return ProgressBar.UNKNOWN;
        return Files.size(file);
    }

    /**
     * Unbuffered, so that what was written is out of the JVM however it ends; not System.out,
     * whose PrintStream would swallow a failed write.
     */
    static OutputStream output(Path file) throws IOException {
        return isStandardStream(file) ? new FileOutputStream(FileDescriptor.out) : Files.newOutputStream(file);
    }

    private static boolean isStandardStream(Path file) {
        return file.toString().equals(STANDARD_STREAM);
    }
}
