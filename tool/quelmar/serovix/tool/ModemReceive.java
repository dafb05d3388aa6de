package quelmar.serovix.tool;

import java.io.IOException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;

/**
 * `recv --xmodem` and `--ymodem`: files from a port, each written under a temporary name and
 * given its own only once whole, with a progress bar and summary for each.
 */
final class ModemReceive {
    private ModemReceive() {}

    /**
     * One file over XMODEM into `file` (replacing one there, as the user named it). XMODEM gives
     * no length: the file keeps the SUB filling of its last block.
     */
    static void xmodem(ModemLink link, Path file, boolean checksumOnly, ModemTiming timing) throws IOException {
        try (PartFile part = PartFile.create(file, true)) {
            final ModemReceiver receiver = new ModemReceiver(link, timing);
            final Progress progress = new Progress(System.err, "received", ProgressBar.UNKNOWN);
            receiver.receiveXmodem(checksumOnly, data -> {
                part.write(data, Long.MAX_VALUE);
                progress.advance(data.length);
            });
            part.finish(YmodemHeader.UNKNOWN);
            progress.finish(progress.lastAdvanced());
        }
    }

    /**
     * A YMODEM batch into `folder`: each file under the name the far end gave, cut to its length,
     * with its time. A name that is not a plain file name, or one that is there already (unless
     * `replace`), cancels the batch.
     */
    static void ymodem(ModemLink link, Path folder, boolean replace, ModemTiming timing) throws IOException {
        if (!Files.isDirectory(folder)) throw new IllegalArgumentException(folder + ": YMODEM receives into a folder");
        try (BatchFolder files = new BatchFolder(folder, replace)) {
            new ModemReceiver(link, timing).receiveYmodem(files);
        }
    }

    /** Each file of a batch as it comes; the one under way is deleted if the batch fails. */
    private static final class BatchFolder implements ModemReceiver.FileStart, AutoCloseable {
        private final Path folder;
        private final boolean replace;
        private PartFile part;
        private Progress progress;

        BatchFolder(Path folder, boolean replace) {
            this.folder = folder;
            this.replace = replace;
        }

        @Override
        public ModemReceiver.Sink open(YmodemHeader header) throws IOException {
            final Path target = target(header.name());
            final long limit = header.size() == YmodemHeader.UNKNOWN ? Long.MAX_VALUE : header.size();
            part = PartFile.create(target, replace);
            progress = new Progress(System.err, header.name() + ": received", header.size());
            return data -> {
                final long before = part.written();
                part.write(data, limit);
                progress.advance(part.written() - before);
            };
        }

        @Override
        public void finish(YmodemHeader header) throws IOException {
            if (header.size() != YmodemHeader.UNKNOWN && part.written() < header.size()) {
                throw new TransferFailure(TransferFailure.Outcome.FAILED, header.name() + ": the far end ended it after "
                        + part.written() + " of its " + header.size() + " bytes");
            }
            try {
                part.finish(header.modified());
            } catch (FileAlreadyExistsException e) {
                throw refusedExisting(header.name());
            }
            progress.finish(progress.lastAdvanced());
            part = null;
        }

        /** Where a file of that name goes: in the folder itself, and not over another unless asked. */
        private Path target(String name) throws TransferFailure {
            // PeerFileName has turned folders down already; this holds for every system's paths.
            final Path target;
            try {
                target = folder.resolve(name);
            } catch (InvalidPathException e) {
                throw notAFileName(name);
            }
            if (!folder.equals(target.getParent()) || !target.getFileName().toString().equals(name)) {
                throw notAFileName(name);
            }
            if (!replace && Files.exists(target, LinkOption.NOFOLLOW_LINKS)) throw refusedExisting(name);
            return target;
        }

        private static TransferFailure notAFileName(String name) {
            return new TransferFailure(TransferFailure.Outcome.REFUSED, "refused the file name "
                    + PeerFileName.printable(name) + " from the far end: not a file name on this system");
        }

        private static TransferFailure refusedExisting(String name) {
            return new TransferFailure(TransferFailure.Outcome.REFUSED,
                    name + " is there already: refused to overwrite it (--force overwrites)");
        }

        @Override
        public void close() throws IOException {
            if (part != null) part.close();
        }
    }
}
