package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Where the library may be extracted on Windows, and how its folder is made, decided from the
 * owners and access lists that Windows shows, given here by a fake of its attribute view.
 */
class AclFolderSecurityTest {
    private final FakeAclViews windows = new FakeAclViews();
    private final AclFolderSecurity security =
            new AclFolderSecurity(windows, FakeAclViews.ME, FakeAclViews.SYSTEM_ACCOUNTS);

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', nullValues = "trusted", value = {
        "a user's %TEMP%                    | me               | SYSTEM:F:OI CI, Administrators:F:OI CI, me:F:OI CI | trusted",
        "C:\\ as Windows sets it up          | TrustedInstaller | Administrators:F:OI CI, SYSTEM:F:OI CI, Users:RX:OI CI, Authenticated Users:M:OI CI IO, Authenticated Users:AD | trusted",
        "made by an elevated prompt         | Administrators   | Administrators:F, SYSTEM:F                          | trusted",
        "others may only add entries        | me               | me:F, Everyone:WD AD                                | trusted",
        "C:\\Temp made under C:\\             | me               | Administrators:F:OI CI, SYSTEM:F:OI CI, Users:RX:OI CI, Authenticated Users:M:OI CI | others may change {folder} (Authenticated Users has [DELETE])",
        "others may delete what is inside   | me               | me:F, Everyone:DC                                   | others may change {folder} (Everyone has [DELETE_CHILD])",
        "others may change its access list  | me               | me:F, Users:WDAC                                    | others may change {folder} (Users has [WRITE_ACL])",
        "a denying entry is not relied on   | me               | me:F, !Everyone:D, Everyone:D                       | others may change {folder} (Everyone has [DELETE])",
        "another user's                     | bob              | bob:F, me:F                                         | {folder} belongs to another user (bob)",
        "no access list (FAT)               | me               | ''                                                  | {folder} has an empty or no access list, which lets anyone change it",
    })
    void aFolderIsTrustedOnlyWhenNoOtherAccountMayReplaceWhatIsInIt(String what, String owner, String acl,
            String risk, @TempDir Path scratch) throws IOException {
        windows.set(scratch, FakeAclViews.account(owner), FakeAclViews.parse(acl));
        assertEquals(risk == null ? null : risk.replace("{folder}", scratch.toString()),
                security.whyOthersMayChange(scratch));
    }

    @Test
    void aNewFolderHasOneEntryForItsOwnerAndNoneFromItsParent(@TempDir Path scratch) throws IOException {
        windows.set(scratch, FakeAclViews.ME,
                FakeAclViews.parse("SYSTEM:F:OI CI, me:F:OI CI, Authenticated Users:M:OI CI IO"));
        // What a folder made without its own list would get from this parent.
        final Path plain = Files.createDirectory(scratch.resolve("plain"));
        assertTrue(security.whyOthersMayChange(plain).contains("Authenticated Users has [DELETE]"));

        final Path made = scratch.resolve("made");
        security.createOwnersOnly(made);
        assertEquals(FakeAclViews.parse("me:F:OI CI"), windows.acl(made));
        assertNull(TrustedFolder.whyUntrusted(made, security));
        assertThrows(FileAlreadyExistsException.class, () -> security.createOwnersOnly(made));
    }

    /** A folder counts only if none above it lets others rename or remove what it holds. */
    @Test
    void aFolderInsideOneOthersMayChangeIsNotTrusted(@TempDir Path scratch) throws IOException {
        final Path shared = Files.createDirectory(scratch.resolve("Temp"));
        windows.set(shared, FakeAclViews.ME, FakeAclViews.parse("me:F:OI CI, Authenticated Users:M"));
        final Path inside = Files.createDirectory(shared.resolve("mine"));
        windows.set(inside, FakeAclViews.ME, FakeAclViews.parse("me:F:OI CI"));
        assertNull(security.whyOthersMayChange(inside));
        assertEquals("others may change " + shared + " (Authenticated Users has [DELETE])",
                TrustedFolder.whyUntrusted(inside, security));
    }

    /**
     * A shared java.io.tmpdir is passed over for this user's cache folder, made for the purpose
     * with only its owner in its list; where that cannot be trusted either, both are named.
     */
    @Test
    void aSharedTemporaryFolderIsPassedOverForTheUsersCache(@TempDir Path scratch) throws IOException {
        windows.set(scratch, FakeAclViews.ME, FakeAclViews.parse("SYSTEM:F:OI CI, me:F:OI CI"));
        final Path temporary = Files.createDirectory(scratch.resolve("Temp"));
        windows.set(temporary, FakeAclViews.ME, FakeAclViews.parse("me:F:OI CI, Authenticated Users:M:OI CI"));
        final Path cache = scratch.resolve("AppData").resolve("serovix");
        assertEquals(cache, TrustedFolder.forExtraction(security, temporary.toString(), cache.toString()));
        assertEquals(FakeAclViews.parse("me:F:OI CI"), windows.acl(cache));

        final Path theirs = Files.createDirectory(scratch.resolve("theirs"));
        windows.set(theirs, FakeAclViews.account("bob"), FakeAclViews.parse("bob:F:OI CI"));
        final IOException refused = assertThrows(IOException.class, () -> TrustedFolder.forExtraction(
                security, temporary.toString(), theirs.resolve("serovix").toString()));
        assertTrue(refused.getMessage().startsWith("the temporary folder " + temporary
                + " (java.io.tmpdir) is not safe to load a library from: others may change " + temporary), refused.getMessage());
        assertTrue(refused.getMessage().contains("nor is this user's cache folder " + theirs.resolve("serovix")),
                refused.getMessage());
    }
}
