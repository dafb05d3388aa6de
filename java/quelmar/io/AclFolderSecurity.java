package quelmar.io;

import java.io.IOException;
import java.nio.file.FileSystem;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.UserPrincipal;
import java.nio.file.attribute.UserPrincipalLookupService;
import java.nio.file.attribute.UserPrincipalNotFoundException;
import java.util.Arrays;
import java.util.Collections;
import java.util.EnumSet;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.function.Function;

/**
 * Who may change a folder by its owner and access list (Windows). A folder is safe if it belongs
 * to this user or to one of the system's own accounts (SYSTEM, Administrators, TrustedInstaller)
 * and no entry allows anyone else to delete or rename it, to delete or rename what is in it, or to
 * change its access list or owner. Others may add entries, as everyone may in {@code C:\}: that
 * touches nothing of ours, as in a sticky folder on Linux. Entries that only pass on to what is
 * made inside do not count for the folder itself, and a denying entry is not relied on.
 */
final class AclFolderSecurity implements FolderSecurity {
    /** What lets another account replace what is in a folder, or the folder, or give itself that right. */
    private static final Set<AclEntryPermission> CHANGES = Collections.unmodifiableSet(EnumSet.of(
            AclEntryPermission.DELETE, AclEntryPermission.DELETE_CHILD,
            AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER));
    private static final List<String> SYSTEM_ACCOUNTS = Arrays.asList(
            "NT AUTHORITY\\SYSTEM", "BUILTIN\\Administrators", "NT SERVICE\\TrustedInstaller");

    private final Function<Path, AclFileAttributeView> views;
    private final UserPrincipal me;
    private final Set<UserPrincipal> trusted;

    /**
     * @param views the access list of a file, without following a link; null where the file
     *     system keeps none
     * @param me this user
     * @param systemAccounts the accounts that may change anything anyway
     */
    AclFolderSecurity(Function<Path, AclFileAttributeView> views, UserPrincipal me,
            Set<UserPrincipal> systemAccounts) {
        this.views = views;
        this.me = me;
        this.trusted = new HashSet<>(systemAccounts);
        this.trusted.add(me);
    }

    /** For the user this process runs as, with the system's own accounts as Windows names them. */
    static AclFolderSecurity ofThisUser(FileSystem system) throws IOException {
        final UserPrincipalLookupService accounts = system.getUserPrincipalLookupService();
        final String name = System.getProperty("user.name");
        final String domain = System.getenv("USERDOMAIN");
        UserPrincipal me;
        try {
            me = accounts.lookupPrincipalByName(domain == null ? name : domain + "\\" + name);
        } catch (UserPrincipalNotFoundException notInThatDomain) {
            me = accounts.lookupPrincipalByName(name);
        }
        final Set<UserPrincipal> systemAccounts = new HashSet<>();
        for (String account : SYSTEM_ACCOUNTS) {
            try {
                systemAccounts.add(accounts.lookupPrincipalByName(account));
            } catch (UserPrincipalNotFoundException unknownHere) {
                // A folder with an entry for it is then refused, never trusted by mistake.
            }
        }
        return new AclFolderSecurity(
                file -> Files.getFileAttributeView(file, AclFileAttributeView.class, LinkOption.NOFOLLOW_LINKS),
                me, systemAccounts);
    }

    @Override
    public String whyOthersMayChange(Path folder) throws IOException {
        final AclFileAttributeView view = views.apply(folder);
        if (view == null) return "the file system of " + folder + " keeps no access lists";
        final UserPrincipal owner = view.getOwner();
        if (!trusted.contains(owner)) return folder + " belongs to another user (" + owner.getName() + ")";
        final List<AclEntry> acl = view.getAcl();
        if (acl.isEmpty()) return folder + " has an empty or no access list, which lets anyone change it";
        for (AclEntry entry : acl) {
            if (entry.type() != AclEntryType.ALLOW || entry.flags().contains(AclEntryFlag.INHERIT_ONLY)
                    || trusted.contains(entry.principal())) {
                continue;
            }
            final Set<AclEntryPermission> granted = EnumSet.noneOf(AclEntryPermission.class);
            granted.addAll(entry.permissions());
            granted.retainAll(CHANGES);
            if (!granted.isEmpty()) {
                return "others may change " + folder + " (" + entry.principal().getName() + " has "
                        + granted + ")";
            }
        }
        return null;
    }

    /**
     * The folder with one entry, for this user, passed on to what is made inside. Windows adds to
     * a list given at creation the entries the parent passes on; setting it once made leaves only
     * ours, and reading it back shows that the file system kept it so.
     */
    @Override
    public void createOwnersOnly(Path folder) throws IOException {
        final List<AclEntry> ownerOnly = Collections.singletonList(AclEntry.newBuilder()
                .setType(AclEntryType.ALLOW).setPrincipal(me)
                .setPermissions(EnumSet.allOf(AclEntryPermission.class))
                .setFlags(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT).build());
        Files.createDirectory(folder, creationAttributes(folder.getFileSystem(), ownerOnly));
        final AclFileAttributeView view = views.apply(folder);
        if (view == null) throw new IOException("the file system of " + folder + " keeps no access lists");
        view.setAcl(ownerOnly);
        for (AclEntry kept : view.getAcl()) {
            if (!kept.principal().equals(me)) {
                throw new IOException(folder + " kept an entry for " + kept.principal().getName()
                        + " in its access list, which was to name only " + me.getName());
            }
        }
    }

    /** The access list as an attribute of the new folder, where the file system takes one. */
    private static FileAttribute<?>[] creationAttributes(FileSystem system, List<AclEntry> acl) {
        if (!system.supportedFileAttributeViews().contains("acl")) return new FileAttribute<?>[0];
        return new FileAttribute<?>[] {new FileAttribute<List<AclEntry>>() {
            @Override
            public String name() {
                return "acl:acl";
            }

            @Override
            public List<AclEntry> value() {
                return acl;
            }
        }};
    }
}
