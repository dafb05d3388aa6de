package quelmar.io;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.Function;

/**
 * Owners and access lists kept as Windows keeps them, for files of a system that has none
 * (Linux): a file whose list was never set has what its folder passes on to it, as Windows gives
 * a new file; the root has the list of a Windows drive's system folders. Lists are written as
 * icacls prints them: "Users:RX:OI CI, Everyone:DC", a "!" before a denying entry.
 */
final class FakeAclViews implements Function<Path, AclFileAttributeView> {
    static final UserPrincipal ME = new Account("PC\\me");
    static final UserPrincipal SYSTEM = new Account("NT AUTHORITY\\SYSTEM");
    static final UserPrincipal ADMINISTRATORS = new Account("BUILTIN\\Administrators");
    static final UserPrincipal TRUSTED_INSTALLER = new Account("NT SERVICE\\TrustedInstaller");
    static final Set<UserPrincipal> SYSTEM_ACCOUNTS = Set.of(SYSTEM, ADMINISTRATORS, TRUSTED_INSTALLER);

    private static final Set<AclEntryPermission> READ_EXECUTE = EnumSet.of(AclEntryPermission.READ_DATA,
            AclEntryPermission.READ_NAMED_ATTRS, AclEntryPermission.EXECUTE,
            AclEntryPermission.READ_ATTRIBUTES, AclEntryPermission.READ_ACL, AclEntryPermission.SYNCHRONIZE);
    private static final Map<String, Set<AclEntryPermission>> RIGHTS = Map.of(
            "F", EnumSet.allOf(AclEntryPermission.class),
            "RX", READ_EXECUTE,
            "M", union(READ_EXECUTE, EnumSet.of(AclEntryPermission.WRITE_DATA, AclEntryPermission.APPEND_DATA,
                    AclEntryPermission.WRITE_NAMED_ATTRS, AclEntryPermission.WRITE_ATTRIBUTES,
                    AclEntryPermission.DELETE)),
            "WD", EnumSet.of(AclEntryPermission.WRITE_DATA),
            "AD", EnumSet.of(AclEntryPermission.APPEND_DATA),
            "D", EnumSet.of(AclEntryPermission.DELETE),
            "DC", EnumSet.of(AclEntryPermission.DELETE_CHILD),
            "WDAC", EnumSet.of(AclEntryPermission.WRITE_ACL));
    private static final Map<String, AclEntryFlag> FLAGS = Map.of("OI", AclEntryFlag.FILE_INHERIT,
            "CI", AclEntryFlag.DIRECTORY_INHERIT, "IO", AclEntryFlag.INHERIT_ONLY);

    private static final List<AclEntry> ROOT =
            parse("SYSTEM:F:OI CI, Administrators:F:OI CI, Users:RX:OI CI");

    private final Map<Path, UserPrincipal> owners = new HashMap<>();
    private final Map<Path, List<AclEntry>> acls = new HashMap<>();

    /** Gives a file its owner and access list. */
    void set(Path file, UserPrincipal owner, List<AclEntry> acl) {
        owners.put(file.toAbsolutePath(), owner);
        acls.put(file.toAbsolutePath(), acl);
    }

    /** The access list a file has now. */
    List<AclEntry> acl(Path file) {
        final Path path = file.toAbsolutePath();
        if (acls.containsKey(path)) return acls.get(path);
        if (path.getParent() == null) return ROOT;
        final AclEntryFlag passedOn = Files.isDirectory(path) ? AclEntryFlag.DIRECTORY_INHERIT : AclEntryFlag.FILE_INHERIT;
        final List<AclEntry> inherited = new ArrayList<>();
        for (AclEntry entry : acl(path.getParent())) {
            if (!entry.flags().contains(passedOn)) continue;
            final Set<AclEntryFlag> flags = EnumSet.copyOf(entry.flags());
            flags.remove(AclEntryFlag.INHERIT_ONLY);
            inherited.add(AclEntry.newBuilder(entry).setFlags(flags).build());
        }
        return inherited;
    }

    @Override
    public AclFileAttributeView apply(Path file) {
        final Path path = file.toAbsolutePath();
        return new AclFileAttributeView() {
            @Override
            public String name() {
                return "acl";
            }

            @Override
            public UserPrincipal getOwner() {
                return owners.getOrDefault(path, ME);
            }

            @Override
            public void setOwner(UserPrincipal owner) {
                owners.put(path, owner);
            }

            @Override
            public List<AclEntry> getAcl() throws IOException {
                if (!Files.exists(path)) throw new NoSuchFileException(path.toString());
                return acl(path);
            }

            @Override
            public void setAcl(List<AclEntry> acl) {
                acls.put(path, List.copyOf(acl));
            }
        };
    }

    /** An access list written as icacls prints one. */
    static List<AclEntry> parse(String entries) {
        final List<AclEntry> acl = new ArrayList<>();
        for (String entry : entries.split(",")) {
            if (entry.isBlank()) continue;
            String[] parts = entry.strip().split(":");
            final boolean deny = parts[0].startsWith("!");
            final Set<AclEntryFlag> flags = EnumSet.noneOf(AclEntryFlag.class);
            if (parts.length > 2) Arrays.stream(parts[2].split(" ")).map(FLAGS::get).forEach(flags::add);
            final Set<AclEntryPermission> permissions = EnumSet.noneOf(AclEntryPermission.class);
            Arrays.stream(parts[1].split(" ")).map(RIGHTS::get).forEach(permissions::addAll);
            acl.add(AclEntry.newBuilder().setType(deny ? AclEntryType.DENY : AclEntryType.ALLOW)
                    .setPrincipal(account(parts[0].replace("!", ""))).setPermissions(permissions)
                    .setFlags(flags).build());
        }
        return acl;
    }

    /** An account by its short name: me, SYSTEM, Administrators, TrustedInstaller, or any other. */
    static UserPrincipal account(String name) {
        switch (name) {
            case "me": return ME;
            case "SYSTEM": return SYSTEM;
            case "Administrators": return ADMINISTRATORS;
            case "TrustedInstaller": return TRUSTED_INSTALLER;
            default: return new Account(name);
        }
    }

    private static Set<AclEntryPermission> union(Set<AclEntryPermission> a, Set<AclEntryPermission> b) {
        final Set<AclEntryPermission> both = EnumSet.copyOf(a);
        both.addAll(b);
        return both;
    }

    private record Account(String name) implements UserPrincipal {
        @Override
        public String getName() {
            return name;
        }
    }
}
