package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Another user of the machine must never get their library loaded in place of the bundled one:
 * by swapping the folder it is extracted to between its check and its load, or a link in it.
 */
class LibrarySwapTest {
    private static final long RACE_SECONDS = 60;

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', nullValues = "trusted", value = {
        "root's, others may only read | rwxr-xr-x | false | false  | trusted",
        "anyone may write, not sticky | rwxrwxrwx | false | false  | not sticky",
        "anyone may write, sticky     | sticky    | false | false  | trusted",
        "another user's               | rwxr-xr-x | true  | false  | belongs to another user",
        "root's, in a shared folder   | rwxr-xr-x | false | true   | not sticky",
    })
    void aFolderIsTrustedOnlyWhenNoOtherUserCanChangeItOrAFolderAboveIt(String what, String mode,
            boolean nobodyOwns, boolean insideShared, String risk, @TempDir Path scratch) throws IOException {
        Path above = scratch;
        if (insideShared) {
            above = Files.createDirectory(scratch.resolve("shared"));
            Files.setPosixFilePermissions(above, PosixFilePermissions.fromString("rwxrwxrwx"));
        }
        final Path folder = Files.createDirectory(above.resolve("folder"));
        setMode(folder, mode);
        if (nobodyOwns) Files.setOwner(folder, nobody());
        final String why = TrustedFolder.whyUntrusted(folder, PosixFolderSecurity.ofThisProcess());
        if (risk == null) assertNull(why);
        else assertTrue(why != null && why.contains(risk), why);
    }

    @Test
    void aLinkCountsAsTheFolderItLeadsTo(@TempDir Path scratch) throws IOException {
        final Path theirs = Files.createDirectory(scratch.resolve("theirs"));
        Files.setOwner(theirs, nobody());
        final Path link = Files.createSymbolicLink(scratch.resolve("link"), theirs);
        final String why = TrustedFolder.whyUntrusted(link, PosixFolderSecurity.ofThisProcess());
        assertTrue(why != null && why.contains("belongs to another user"), why);
    }

    @Test
    void theMappingsTellTheFileLoadedFromItsInode() {
        final List<String> maps = List.of(
                "7f1c2a000000-7f1c2a001000 r--p 00000000 fd:01 4242 /tmp/serovix-1/libSerovix.so",
                "7f1c2a001000-7f1c2a009000 r-xp 00001000 fd:01 4242 /tmp/serovix-1/libSerovix.so",
                "7f1c2b000000-7f1c2b001000 r--p 00000000 fd:01 77 /tmp/a b/libSerovix.so",
                "7ffd1c000000-7ffd1c021000 rw-p 00000000 00:00 0 [stack]");
        assertTrue(BundledLibrary.mappedOnlyFrom(maps, "/tmp/serovix-1/libSerovix.so", 4242));
        assertFalse(BundledLibrary.mappedOnlyFrom(maps, "/tmp/serovix-1/libSerovix.so", 4243));
        assertTrue(BundledLibrary.mappedOnlyFrom(maps, "/tmp/a b/libSerovix.so", 77));
        assertFalse(BundledLibrary.mappedOnlyFrom(maps, "/tmp/serovix-2/libSerovix.so", 4242));
        final List<String> swapped = List.of(maps.get(0),
                "7f1c2a001000-7f1c2a009000 r-xp 00001000 fd:01 9999 /tmp/serovix-1/libSerovix.so");
        assertFalse(BundledLibrary.mappedOnlyFrom(swapped, "/tmp/serovix-1/libSerovix.so", 4242));
    }

    /**
     * The mappings show a path as the bytes the system was given, a line end written as \\012: a
     * name beyond ASCII matches in the encoding Java gave the system, and in no other.
     */
    @Test
    void theMappingsShowAPathAsItsBytes() {
        final String path = "/tmp/odd \u00e9\uD83D\uDE00\nname/serovix-1/libSerovix.so";
        final byte[] bytes = path.replace("\n", "\\012").getBytes(StandardCharsets.UTF_8);
        final List<String> maps = List.of("7f1c2a000000-7f1c2a001000 r--p 00000000 fd:01 4242                 "
                + new String(bytes, StandardCharsets.ISO_8859_1));
        assertTrue(BundledLibrary.mappedOnlyFrom(maps, BundledLibrary.asMapped(path, StandardCharsets.UTF_8), 4242));
        assertFalse(BundledLibrary.mappedOnlyFrom(maps, BundledLibrary.asMapped(path, StandardCharsets.UTF_8), 4243));
        assertFalse(BundledLibrary.mappedOnlyFrom(maps, BundledLibrary.asMapped(path, StandardCharsets.UTF_16LE), 4242));
        assertFalse(BundledLibrary.mappedOnlyFrom(maps, path, 4242));
    }

    /** A JVM with many threads or mappings has a maps file far longer than a quiet one's. */
    @Test
    void everyLineOfALongMapsFileIsRead(@TempDir Path scratch) throws IOException {
        final List<String> written = IntStream.range(0, 20_000).mapToObj(i -> "line " + i).toList();
        final Path maps = Files.write(scratch.resolve("maps"), written);
        assertEquals(written, BundledLibrary.lines(maps.toString()));
    }

    /**
     * java.io.tmpdir is a folder anyone may write, without the sticky bit; another user (nobody)
     * renames each folder the loader makes there and puts one of their own at its name, holding
     * their library, or a link to it. The loader must load its own all the same.
     */
    @ParameterizedTest(name = "the planted library as a {0}")
    @ValueSource(strings = {"copy", "link"})
    void aLibraryPlantedInASharedFolderIsNeverLoaded(String planting, @TempDir Path scratch)
            throws Exception {
        Files.setPosixFilePermissions(scratch, PosixFilePermissions.fromString("rwxr-xr-x"));
        final Path shared = Files.createDirectory(scratch.resolve("shared"));
        Files.setPosixFilePermissions(shared, PosixFilePermissions.fromString("rwxrwxrwx"));
        final Path planted = scratch.resolve("planted.so");
        Files.copy(Paths.get(System.getProperty("serovix.planted")), planted);
        Files.setPosixFilePermissions(planted, PosixFilePermissions.fromString("rw-r--r--"));
        final Path mark = scratch.resolve("planted-library-ran");

        final Process racer = startRacer(shared, planted, planting);
        try {
            for (int load = 0; load < 3; ++load) {
                final String printed = ChildJvm.run(false,
                        Map.of("XDG_CACHE_HOME", scratch.resolve("cache").toString(),
                                "SEROVIX_PLANTED_MARK", mark.toString()),
                        List.of("-Djava.io.tmpdir=" + shared,
                                "-Djava.library.path=" + scratch.resolve("no-library-here")),
                        "load");
                assertEquals("loaded", printed.strip());
                assertFalse(Files.exists(mark), "the planted library was loaded");
            }
            try (Stream<Path> left = Files.list(shared)) {
                assertEquals(0, left.count(), "nothing is extracted where others may swap it");
            }
        } finally {
            racer.destroyForcibly().waitFor(10, TimeUnit.SECONDS);
        }
    }

    /** nobody, swapping every serovix-* folder that appears in shared, until killed or a minute passes. */
    private static Process startRacer(Path shared, Path planted, String planting) throws IOException {
        final String plant = planting.equals("link") ? "ln -s" : "cp";
        final String script = "end=$(($(date +%s) + " + RACE_SECONDS + "))\n"
                + "while [ $(date +%s) -lt $end ]; do\n"
                + "  for d in \"$1\"/serovix-*; do\n"
                + "    case $d in *.gone|*'*') continue;; esac\n"
                + "    mv \"$d\" \"$d.gone\" 2>/dev/null && mkdir \"$d\" && " + plant
                + " \"$2\" \"$d/libSerovix.so\"\n"
                + "  done\n"
                + "done\n";
        return new ProcessBuilder("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                "sh", "-c", script, "racer", shared.toString(), planted.toString())
                .redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
    }

    private static void setMode(Path folder, String mode) throws IOException {
        if (!mode.equals("sticky")) {
            Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString(mode));
            return;
        }
        Files.setAttribute(folder, "unix:mode", 01777);
    }

    private static UserPrincipal nobody() throws IOException {
        return Paths.get("/").getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
    }
}
