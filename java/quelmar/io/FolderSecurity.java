package quelmar.io;

import java.io.IOException;
import java.nio.file.FileSystem;
import java.nio.file.Path;

/**
 * How a system tells who may change a folder, and how it makes a folder that only this user may
 * enter or change: by owners and modes where it has them (Linux), by ACLs elsewhere (Windows).
 */
interface FolderSecurity {
    /**
     * Why someone other than this user and the system's own accounts may rename or remove the
     * folder or what is in it, or take it over; null when nobody may. Only the folder itself is
     * asked, not the folders above it.
     */
    String whyOthersMayChange(Path folder) throws IOException;

    /** Makes the folder, which must not exist yet, so that only this user may enter or change it. */
    void createOwnersOnly(Path folder) throws IOException;

    /** The way the file system says who may change a folder. */
    static FolderSecurity of(FileSystem system) throws IOException {
        return system.supportedFileAttributeViews().contains("unix")
                ? PosixFolderSecurity.ofThisProcess()
                : AclFolderSecurity.ofThisUser(system);
    }
}
