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
 * Tells why a device would not open more closely than the system's code, which stays the
 * platform's: a name that is no serial port (a directory, a regular file, another kind of
 * device), a device node this user may not open, and a busy one. The last two fail with access
 * denied alike; the node's permissions, checked for this process's user and groups, tell them
 * apart, and the processes that have a busy device open are named where the system shows them.
 */
final class DeviceAccess {
    private DeviceAccess() {}

    /**
     * The failure to open a device, told more closely where that can be: {@code FAILED} "not a
     * serial port: a directory" (or a regular file, or a device of another kind);
     * {@link SerialPortException.Kind#NO_PERMISSION} with what to do about it when access was
     * denied to a node this user may not both read and write; {@code PORT_BUSY} with who holds it
     * where the system shows that; else the failure as it is (also where the system has no such
     * nodes, or they cannot be looked at).
     */
    static SerialPortException explained(SerialPortException failure, String device) {
        final String notAPort = notASerialPort(failure.code(), device);
        if (notAPort != null) {
            return new SerialPortException(device, SerialPortException.Kind.FAILED, failure.code(),
                    failure.systemText(), "not a serial port: " + notAPort);
        }
        if (failure.code() != Serovix.ERROR_ACCESS_DENIED) return failure;
        final SerialPortException refused = refusedToThisUser(failure, device);
        if (refused != failure) return refused;
        final String holders = DeviceHolders.of(device);
        if (holders == null) return failure;
        return new SerialPortException(device, SerialPortException.Kind.PORT_BUSY, failure.code(),
                failure.systemText(), "port busy: held by " + holders);
    }

    /**
     * What the name is when it is no serial port, in words; null when it may be one. As on
     * Windows, a directory fails to open with access denied, and a regular file or a device that
     * is no terminal (/dev/null) with "not valid for this device"; other failures are left alone.
     */
    private static String notASerialPort(int code, String device) {
        if (code != Serovix.ERROR_ACCESS_DENIED && code != Serovix.ERROR_INVALID_FUNCTION) return null;
        try {
            final Path node = Paths.get(device);
            if (Files.isDirectory(node)) return "a directory";
            if (Files.isRegularFile(node)) return "a regular file";
        } catch (RuntimeException notAPath) {
            return null;
        }
        return code == Serovix.ERROR_INVALID_FUNCTION ? "a device of another kind" : null;
    }

    /** The failure as NO_PERMISSION with advice for a node this user may not read and write. */
    private static SerialPortException refusedToThisUser(SerialPortException failure, String device) {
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
                failure.code(), failure.systemText(),
                SerialPortException.Kind.NO_PERMISSION.description() + ": " + advice(attributes));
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
