package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipalLookupService;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Opening a device node that this user may not read and write fails with what to do, told from a
 * busy port, which fails with access denied as well. nobody opens a pseudo-terminal of root's.
 */
class NoPermissionTest {

    @ParameterizedTest(name = "{0} {1}, busy {2}")
    @CsvSource(delimiter = '|', value = {
        // the node's permissions | group | open here meanwhile | what nobody's open gives
        "rw-rw-rw- | root    | false | opened",
        "rw-rw---- | dialout | false | NO_PERMISSION: {node}: no permission: it belongs to group dialout,"
                + " which may read and write it; add yourself to that group"
                + " (sudo usermod -aG dialout $USER) and log in again",
        "rw------- | root    | false | NO_PERMISSION: {node}: no permission: its permissions (rw-------,"
                + " owner root, group root) keep this user from reading and writing it; ask its"
                + " administrator to give a group of yours read and write access (a udev rule does"
                + " it for good)",
        "rw-rw-rw- | root    | true  | PORT_BUSY: {node}: port busy or no permission (5: Access to the"
                + " device is denied, or another program is using it.)",
    })
    void aNodeThisUserMayNotUseSaysWhatToDo(String permissions, String group, boolean busy,
            String expected) throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            // socat's links are in a folder of root's; nobody opens the node itself.
            final Path node = Path.of(pty.a).toRealPath();
            final UserPrincipalLookupService names = node.getFileSystem().getUserPrincipalLookupService();
            final PosixFileAttributeView attributes = Files.getFileAttributeView(node, PosixFileAttributeView.class);
            attributes.setOwner(names.lookupPrincipalByName("root"));
            attributes.setGroup(names.lookupPrincipalByGroupName(group));
            attributes.setPermissions(PosixFilePermissions.fromString(permissions));
            final SerialPort held = busy ? SerialPort.open(node.toString()) : null;
            try {
                assertEquals(expected.replace("{node}", node.toString()),
                        ChildJvm.run(true, List.of(ChildJvm.libraryPath()), "open", node.toString()).strip());
            } finally {
                if (held != null) held.close();
            }
        }
    }
}
