package quelmar.serovix.tool;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Paths;

/** A FILE argument: a file's path, or "-" for standard input or output. */
final class FileArgument {
    static final String STANDARD_STREAM = "-";

    private FileArgument() {}

    static InputStream input(String name) throws IOException {
        if (name.equals(STANDARD_STREAM)) return new FileInputStream(FileDescriptor.in);
        return Files.newInputStream(Paths.get(name));
    }

    /** The byte count to expect, or {@link ProgressBar#UNKNOWN} for a stream or a device. */
    static long size(String name) throws IOException {
        if (name.equals(STANDARD_STREAM) || !Files.isRegularFile(Paths.get(name))) return ProgressBar.UNKNOWN;
        return Files.size(Paths.get(name));
    }

    /**
     * Unbuffered, so that what was written is out of the JVM however it ends; not System.out,
     * whose PrintStream would swallow a failed write.
     */
    static OutputStream output(String name) throws IOException {
        return name.equals(STANDARD_STREAM)
                ? new FileOutputStream(FileDescriptor.out) : Files.newOutputStream(Paths.get(name));
    }
}
