package quelmar.io;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Map;

/**
 * Who may change a folder by its owner and mode (Linux). A folder is safe if it belongs to this
 * user or to root and no one else may add, rename or remove its entries, unless it is sticky
 * ({@code /tmp}), where others may not touch what is ours.
 */
final class PosixFolderSecurity implements FolderSecurity {
    private static final int ROOT = 0;
    private static final int WRITABLE_BY_GROUP_OR_OTHERS = 0022;
    private static final int STICKY = 01000;

    private final int me;

    PosixFolderSecurity(int me) {
        this.me = me;
    }

    /** For the user this process runs as. */
    static PosixFolderSecurity ofThisProcess() throws IOException {
        return new PosixFolderSecurity((Integer) Files.getAttribute(Paths.get("/proc/self"), "unix:uid"));
    }

    @Override
    public String whyOthersMayChange(Path folder) throws IOException {
        final Map<String, Object> attributes =
                Files.readAttributes(folder, "unix:uid,mode", LinkOption.NOFOLLOW_LINKS);
        final int owner = (Integer) attributes.get("uid");
        final int mode = (Integer) attributes.get("mode");
        if (owner != me && owner != ROOT) return folder + " belongs to another user (uid " + owner + ")";
        if ((mode & WRITABLE_BY_GROUP_OR_OTHERS) != 0 && (mode & STICKY) == 0) {
            return "others may change " + folder + " (mode " + Integer.toOctalString(mode & 07777) + ", not sticky)";
        }
        return null;
    }

    @Override
    public void createOwnersOnly(Path folder) throws IOException {
        Files.createDirectory(folder,
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
    }
}
