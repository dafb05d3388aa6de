package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Which bundled library the loader picks for a system, where it puts it, and why it cannot. */
class NativeLibraryTest {
    private static final short EM_ARM = 40;
    private static final int EABI5_HARD_FLOAT = 0x05000400;
    private static final int UNMOUNT_ATTEMPTS = 50;
    private static final long UNMOUNT_RETRY_MILLIS = 100;

    @ParameterizedTest(name = "{0} on {1}, hard-float {2}: {3}")
    @CsvSource(nullValues = "none", value = {
        "Linux,        amd64,   false, native/linux-x86_64/libSerovix.so",
        "Linux,        x86_64,  false, native/linux-x86_64/libSerovix.so",
        "Linux,        aarch64, false, native/linux-aarch64/libSerovix.so",
        "Linux,        arm64,   false, native/linux-aarch64/libSerovix.so",
        "Linux,        arm,     true,  native/linux-armhf/libSerovix.so",
        "Linux,        arm,     false, none",
        "Linux,        x86,     false, none",
        "Linux,        riscv64, false, none",
        "Windows 10,   amd64,   false, native/windows-x86_64/Serovix.dll",
        "Windows 11,   amd64,   false, native/windows-x86_64/Serovix.dll",
        "Windows Server 2022, amd64, false, native/windows-x86_64/Serovix.dll",
        "Windows 11,   aarch64, false, native/windows-aarch64/Serovix.dll",
        "Windows 10,   x86,     false, none",
        "Mac OS X,     aarch64, false, none",
        "FreeBSD,      amd64,   false, none",
    })
    void picksTheFolderOfTheRunningSystem(String osName, String osArch, boolean hardFloat, String path) {
        assertEquals(path, BundledLibrary.resourcePath(osName, osArch, hardFloat));
    }

    /**
     * Windows' default java.library.path holds PATH and the working folder, so there only a folder
     * the user names is loaded unchecked; Linux's holds the system's folders, so it comes first.
     */
    @ParameterizedTest(name = "{0}, serovix.library.path {1}: {2}")
    @CsvSource(nullValues = "none", value = {
        "Linux,               none,      LIBRARY_PATH BUNDLED",
        "Linux,               '',        LIBRARY_PATH BUNDLED",
        "Linux,               /opt/lib,  NAMED_FOLDER",
        "Windows 10,          none,      BUNDLED",
        "Windows 11,          '',        BUNDLED",
        "Windows Server 2022, none,      BUNDLED",
        "Windows 11,          C:\\libs, NAMED_FOLDER",
    })
    void triesTheSourcesOfTheLibraryInTheSystemsOrder(String osName, String namedFolder, String order) {
        assertEquals(order, String.join(" ",
                LibrarySource.inOrder(osName, namedFolder).stream().map(Enum::name).toList()));
    }

    /**
     * A folder named with serovix.library.path is where the library comes from, and the only
     * place: one without it is an error that names it, not a quiet fall back on the jar's copy.
     */
    @ParameterizedTest(name = "serovix.library.path {0}")
    @CsvSource(delimiter = '|', value = {
        "holding the library | loaded",
        "empty               | java.lang.UnsatisfiedLinkError: cannot load {folder}/libSerovix.so, in the folder that serovix.library.path names",
    })
    void aNamedFolderIsTheOnlyPlaceTheLibraryComesFrom(String folder, String printed, @TempDir Path scratch)
            throws Exception {
        final String named = folder.equals("empty") ? Files.createDirectory(scratch.resolve("empty")).toString()
                : ChildJvm.libraryPath().substring("-Djava.library.path=".length());
        final String shown = ChildJvm.run(false, List.of("-Dserovix.library.path=" + named,
                "-Djava.io.tmpdir=" + scratch), "load");
        assertTrue(shown.startsWith(printed.replace("{folder}", named)), shown);
        assertEquals(List.of(), listing(scratch, folder), "nothing extracted");
    }

    private static List<String> listing(Path folder, String except) throws IOException {
        try (var entries = Files.list(folder)) {
            return entries.map(entry -> entry.getFileName().toString()).filter(name -> !name.equals(except)).toList();
        }
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "32-bit ARM hard-float, 1, 40,  0x05000400, true",
        "32-bit ARM soft-float, 1, 40,  0x05000200, false",
        "32-bit ARM old ABI,    1, 40,  0x00000400, false",
        "64-bit ARM,            2, 183, 0,          false",
    })
    void tellsTheHardFloatAbiFromTheElfHeader(String what, byte elfClass, short machine, String flags,
            boolean hardFloat) {
        assertEquals(hardFloat,
                BundledLibrary.isHardFloatArm(elfHeader(elfClass, machine, Integer.decode(flags))));
    }

    @Test
    void aTruncatedOrForeignHeaderIsNotHardFloat() {
        byte[] header = elfHeader((byte) 1, EM_ARM, EABI5_HARD_FLOAT);
        assertTrue(BundledLibrary.isHardFloatArm(header));
        assertFalse(BundledLibrary.isHardFloatArm(Arrays.copyOf(header, 40)));
        header[1] = 'X';
        assertFalse(BundledLibrary.isHardFloatArm(header));
    }

    @Test
    void eachLoadGetsAFreshFolderOnlyItsOwnerCanEnter() throws IOException {
        Path temporary = Path.of(System.getProperty("java.io.tmpdir"));
        FolderSecurity security = PosixFolderSecurity.ofThisProcess();
        Path first = BundledLibrary.createPrivateFolder(temporary, security);
        Path second = BundledLibrary.createPrivateFolder(temporary, security);
        try {
            assertNotEquals(first, second);
            assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(first)));
            assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(second)));
        } finally {
            Files.delete(first);
            Files.delete(second);
        }
    }

    /**
     * The bundled library, with java.io.tmpdir where it cannot be extracted or run from: the error
     * says why and names both ways out. A JVM of its own loads it, as nobody where root could write
     * anyway; the first row shows that such a JVM loads it when nothing is in the way.
     */
    @ParameterizedTest(name = "java.io.tmpdir {0}")
    @CsvSource(delimiter = '|', value = {
        "writable  | false | loaded",
        "missing   | false | the temporary folder {tmpdir} (java.io.tmpdir) does not exist",
        "read-only | true  | the temporary folder {tmpdir} (java.io.tmpdir) is not writable by this user",
        "noexec    | false | (the file system there is mounted noexec, which forbids running programs from it)",
    })
    void aBundledLibraryThatCannotBeUsedSaysWhyAndWhatToDo(String tmpdir, boolean asNobody, String why,
            @TempDir Path scratch) throws Exception {
        final Path folder = scratch.resolve(tmpdir);
        // nobody must get into the scratch folder to find the one it cannot write.
        Files.setPosixFilePermissions(scratch, PosixFilePermissions.fromString("rwxr-xr-x"));
        if (!tmpdir.equals("missing")) Files.createDirectory(folder);
        if (tmpdir.equals("noexec")) {
            assumeTrue(run("mount", "-t", "tmpfs", "-o", "noexec,size=16m", "tmpfs", folder.toString()) == 0,
                    "mounting a tmpfs noexec, which needs root");
        }
        try {
            final String printed = ChildJvm.run(asNobody, List.of("-Djava.io.tmpdir=" + folder,
                    "-Djava.library.path=" + scratch.resolve("no-library-here")), "load");
            assertTrue(printed.contains(why.replace("{tmpdir}", folder.toString())), printed);
            if (!tmpdir.equals("writable")) {
                assertTrue(printed.startsWith("java.lang.UnsatisfiedLinkError: "), printed);
                assertTrue(printed.contains("Point -Djava.io.tmpdir at a folder that this user can write and"
                        + " run programs from, or put libSerovix.so into a folder and name that folder with"
                        + " -Djava.library.path"), printed);
            }
        } finally {
            if (tmpdir.equals("noexec")) unmount(folder);
        }
    }

    // Anything that looks into the mount for a moment (a process walking /tmp) keeps it busy.
    private static void unmount(Path folder) throws IOException, InterruptedException {
        for (int attempt = 0; attempt < UNMOUNT_ATTEMPTS; ++attempt) {
            if (run("umount", folder.toString()) == 0) return;
            Thread.sleep(UNMOUNT_RETRY_MILLIS);
        }
    }

    private static int run(String... command) throws IOException, InterruptedException {
        return new ProcessBuilder(command).inheritIO().start().waitFor();
    }

    /** The first 52 bytes of a little-endian ELF file. */
    private static byte[] elfHeader(byte elfClass, short machine, int flags) {
        byte[] header = new byte[52];
        header[0] = 0x7f;
        header[1] = 'E';
        header[2] = 'L';
        header[3] = 'F';
        header[4] = elfClass;
        header[5] = 1;
        header[18] = (byte) machine;
        header[19] = (byte) (machine >> 8);
        for (int i = 0; i < 4; i++) {
            header[36 + i] = (byte) (flags >> (8 * i));
        }
        return header;
    }
}
