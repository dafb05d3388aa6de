package quelmar.io;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Set;

/**
 * Tells a device node this user may not open from a busy one. Both fail to open with access
 * denied; the node's permissions, checked for this process's user and groups, tell them apart.
 */
final class DeviceAccess {
    private DeviceAccess() {}

    /**
     * The failure to open a device, as {@link SerialPortException.Kind#NO_PERMISSION} with what to
     * do about it when access was denied to a node this user may not both read and write; else the
     * failure as it is (also where the system has no such nodes, or they cannot be looked at).
     */
    static SerialPortException explained(SerialPortException failure, String device) {
        if (failure.code() != Serovix.ERROR_ACCESS_DENIED) return failure;
        final Path node;
        final PosixFileAttributes attributes;
        try {
            node = Paths.get(device);
            attributes = Files.readAttributes(node, PosixFileAttributes.class);
        } catch (IOException | RuntimeException notAPosixNode) {
            return failure;
        }
        if (Files.isReadable(node) && Files.isWritable(node)) return failure;
        return new SerialPortException(device, SerialPortException.Kind.NO_PERMISSION,
                failure.code(), failure.systemText(), advice(attributes));
    }

    /** What to do, for a node this user may not read and write. */
    private static String advice(PosixFileAttributes node) {
        final Set<PosixFilePermission> mode = node.permissions();
        final String group = node.group().getName();
        if (mode.contains(PosixFilePermission.GROUP_READ) && mode.contains(PosixFilePermission.GROUP_WRITE)) {
            return "it belongs to group " + group + ", which may read and write it; add yourself to"
                    + " that group (sudo usermod -aG " + group + " $USER) and log in again";
        }
        return "its permissions (" + PosixFilePermissions.toString(mode) + ", owner "
                + node.owner().getName() + ", group " + group + ") keep this user from reading and"
                + " writing it; ask its administrator to give a group of yours read and write"
                + " access (a udev rule does it for good)";
    }
}
