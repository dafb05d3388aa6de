package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The bundled library from folders with any name a user may have, under a UTF-8 locale and with
 * none at all (as under service managers, containers and cron): a new JVM each time either loads
 * it and moves a byte out and back over a pty pair, or says with an UnsatisfiedLinkError which
 * folder it could not use. A folder it cannot name without a locale is passed over for the cache.
 */
class LoadingFromAnyFolderTest {
    /**
     * Makes the folders by their bytes and names them to the JVM, whatever this JVM's own locale:
     * its arguments are printf formats of the temporary folder and the home, and the mode of the
     * temporary folder, then the java command.
     */
    private static final String MAKE_FOLDERS_AND_RUN = "tmp=$(printf \"$1\"); home=$(printf \"$2\");"
            + " mkdir -p \"$tmp\" \"$home\"; chmod \"$3\" \"$tmp\"; java=$4; shift 4;"
            + " exec \"$java\" \"-Djava.io.tmpdir=$tmp\" \"-Duser.home=$home\" \"$@\"";

    @ParameterizedTest(name = "java.io.tmpdir {0}, LANG {4}: {5}")
    @CsvSource(delimiter = '|', value = {
        "with a space           | odd name                     | 700 | home       | C.UTF-8 | temporary",
        "with \u00e9            | \u00e9                       | 700 | home       | C.UTF-8 | temporary",
        "with an emoji          | odd name \u00e9\uD83D\uDE00  | 700 | home       | C.UTF-8 | temporary",
        "with a line end        | new{LF}line                  | 700 | home       | C.UTF-8 | temporary",
        "shared, home with \u00e9 | shared                     | 777 | jos\u00e9  | C.UTF-8 | home",
        "with a space           | odd name                     | 700 | home       | none    | temporary",
        "with \u00e9            | \u00e9                       | 700 | home       | none    | cache",
        "with an emoji          | odd name \u00e9\uD83D\uDE00  | 700 | home       | none    | cache",
        "with a line end        | new{LF}line                  | 700 | home       | none    | temporary",
        "shared, home with \u00e9 | shared                     | 777 | jos\u00e9  | none    | refused",
    })
    void loadsFromAnyFolderOrSaysWhichItCouldNotUse(String what, String temporary, String mode,
            String home, String locale, String outcome, @TempDir Path scratch) throws Exception {
        final Path cache = scratch.resolve("cache");
        final Map<String, String> environment = new HashMap<>();
        for (String name : System.getenv().keySet()) {
            if (name.startsWith("LC_") || name.equals("LANG") || name.equals("LANGUAGE")) environment.put(name, null);
        }
        if (!locale.equals("none")) environment.put("LANG", locale);
        // Where the home is asked for, it is the only cache folder there is.
        environment.put("XDG_CACHE_HOME", outcome.equals("home") || outcome.equals("refused") ? null : cache.toString());
        try (SocatPair pty = SocatPair.start()) {
            final String printed = ChildJvm.run(
                    List.of("sh", "-c", MAKE_FOLDERS_AND_RUN, "sh", format(scratch, temporary.replace("{LF}", "\n")),
                            format(scratch, home), mode),
                    environment, List.of("-Djava.library.path=" + scratch.resolve("no-library-here")),
                    "transfer", pty.a, pty.b);
            assertFalse(printed.contains("ExceptionInInitializerError"), printed);
            if (outcome.equals("refused")) {
                assertTrue(printed.startsWith("java.lang.UnsatisfiedLinkError: "), printed);
                assertTrue(printed.contains("the temporary folder " + scratch.resolve("shared")
                        + " (java.io.tmpdir) is not safe"), printed);
                assertTrue(printed.contains("this user's cache folder " + scratch + "/jos"), printed);
                assertTrue(printed.contains("LANG=C.UTF-8"), printed);
            } else {
                assertEquals("transferred", printed.strip());
                assertEquals(outcome.equals("cache"), Files.exists(cache.resolve("serovix")),
                        "whether the cache folder was used");
            }
        }
    }

    /** A folder in scratch as a printf format of its name's bytes in UTF-8. */
    private static String format(Path scratch, String name) {
        final StringBuilder format = new StringBuilder(scratch.toString()).append('/');
        for (byte b : name.getBytes(StandardCharsets.UTF_8)) {
            final boolean plain = b >= ' ' && b < 0x7f && b != '%' && b != '\\';
            format.append(plain ? String.valueOf((char) b) : String.format("\\%03o", b & 0xff));
        }
        return format.toString();
    }
}
