package quelmar.serovix.tool;

import java.io.BufferedOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.security.SecureRandom;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileTime;

/**
 * A file being received: written under a hidden temporary name beside its own
 * (".firmware.bin.1234.part") and given its name only once it is whole, so that a transfer that
 * fails or is cut short never leaves a file that looks complete. Closing it unfinished deletes it.
 */
final class PartFile implements AutoCloseable {
    private static final SecureRandom RANDOM = new SecureRandom();

    private final Path target;
    private final Path part;
    private final OutputStream out;
    private final boolean replace;
    private long written;
    private boolean finished;

    private PartFile(Path target, Path part, OutputStream out, boolean replace) {
        this.target = target;
        this.part = part;
        this.out = new BufferedOutputStream(out);
        this.replace = replace;
    }

    /** A new part file for `target`; `replace` lets the finished file take the place of one there. */
    static PartFile create(Path target, boolean replace) throws IOException {
        final Path folder = target.toAbsolutePath().getParent();
        for (;;) {
            // Not Files.createTempFile, whose file only its owner may read: this one becomes the
            // received file, with the permissions any new file gets.
            final Path part = folder.resolve("." + target.getFileName() + "." + RANDOM.nextInt(1_000_000) + ".part");
            try {
                return new PartFile(target, part, Files.newOutputStream(part, StandardOpenOption.CREATE_NEW,
                        StandardOpenOption.WRITE), replace);
            } catch (FileAlreadyExistsException e) {
                // another's part file: try another name
            }
        }
    }

    /** Writes `data`, no more than `limit` bytes in all: the rest is the last block's filling. */
    void write(byte[] data, long limit) throws IOException {
        final int count = (int) Math.max(0, Math.min(data.length, limit - written));
        out.write(data, 0, count);
        written += count;
    }

    long written() {
        return written;
    }

    /** Gives the file its name, with `modified` (seconds since 1970) as its time unless unknown. */
    void finish(long modified) throws IOException {
        out.close();
        if (modified != YmodemHeader.UNKNOWN) Files.setLastModifiedTime(part, FileTime.fromMillis(modified * 1000));
        if (replace) {
            try {
                Files.move(part, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(part, target, StandardCopyOption.REPLACE_EXISTING);
            }
        } else {
            // Fails if a file of that name came meanwhile.
            Files.move(part, target);
        }
        finished = true;
    }

    /** Deletes the part file unless it was finished. */
    @Override
    public void close() throws IOException {
        if (finished) return;
        try {
            out.close();
        } finally {
            Files.deleteIfExists(part);
        }
    }
}
