package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/**
 * A JVM of its own on the tests' class path, for what this one cannot show about itself: loading
 * the natives afresh, and what another user may do (the tests run as root, who may do anything).
 * Its main opens a port or loads the natives and prints what came of it.
 */
final class ChildJvm {
    private static final long RUN_LIMIT_SECONDS = 60;
    private static final int TRANSFER_MILLIS = 5000;
    /** Before each command when run as nobody: no root, not even root's groups. */
    private static final List<String> AS_NOBODY =
            Arrays.asList("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups");

    private ChildJvm() {}

    /** Runs main in a new JVM with these options, as nobody or as this user; gives what it printed. */
    static String run(boolean asNobody, List<String> jvmOptions, String... args)
            throws IOException, InterruptedException {
        return run(asNobody, Map.of(), jvmOptions, args);
    }

    /** The same, with these variables added to its environment. */
    static String run(boolean asNobody, Map<String, String> environment, List<String> jvmOptions,
            String... args) throws IOException, InterruptedException {
        return run(asNobody ? AS_NOBODY : List.of(), environment, jvmOptions, args);
    }

    /**
     * The same, started through launcher, a command that runs the rest of the command line; a
     * variable of the environment mapped to null is removed.
     */
    static String run(List<String> launcher, Map<String, String> environment, List<String> jvmOptions,
            String... args) throws IOException, InterruptedException {
        final Path output = Files.createTempFile("serovix-child", ".out");
        try {
            final ProcessBuilder builder = new ProcessBuilder(command(launcher, jvmOptions, args))
                    .redirectErrorStream(true)
                    .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                    .redirectOutput(output.toFile());
            environment.forEach((name, value) -> {
                if (value == null) builder.environment().remove(name);
                else builder.environment().put(name, value);
            });
            final Process child = builder.start();
            assertTrue(child.waitFor(RUN_LIMIT_SECONDS, TimeUnit.SECONDS), "the child JVM ended");
            return Files.readString(output, StandardCharsets.UTF_8);
        } finally {
            Files.delete(output);
        }
    }

    /**
     * Starts main in a new JVM, as nobody or as this user, and leaves it running: "hold PORT"
     * then holds the port until its standard input ends.
     */
    static Process start(boolean asNobody, List<String> jvmOptions, String... args) throws IOException {
        return new ProcessBuilder(command(asNobody ? AS_NOBODY : List.of(), jvmOptions, args))
                .redirectErrorStream(true).start();
    }

    private static List<String> command(List<String> launcher, List<String> jvmOptions, String... args) {
        final List<String> command = new ArrayList<>(launcher);
        command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        command.addAll(jvmOptions);
        command.addAll(List.of("-cp", Staged.CLASS_PATH, ChildJvm.class.getName()));
        command.addAll(Arrays.asList(args));
        return command;
    }

    /** The option that has System.loadLibrary find the library this JVM loaded. */
    static String libraryPath() {
        return "-Djava.library.path=" + Staged.FOLDER;
    }

    /**
     * The tests' jars and the library, copied where nobody may read them: the build folder may be
     * in a home folder that only its owner can enter. Removed when this JVM ends.
     */
    private static final class Staged {
        static final Path FOLDER;
        static final String CLASS_PATH;

        static {
            try {
                FOLDER = Files.createTempDirectory("serovix-child");
                FOLDER.toFile().deleteOnExit();
                Files.setPosixFilePermissions(FOLDER, PosixFilePermissions.fromString("rwxr-xr-x"));
                final String library = System.mapLibraryName(NativeLibrary.NAME);
                CLASS_PATH = copy(jarOf(ChildJvm.class), "tests.jar") + File.pathSeparator
                        + copy(jarOf(SerialPort.class), "serovix.jar");
                copy(Paths.get(System.getProperty("java.library.path"), library), library);
            } catch (IOException | URISyntaxException e) {
                throw new IllegalStateException("cannot stage the child JVM's files", e);
            }
        }

        private static Path copy(Path from, String name) throws IOException {
            final Path to = FOLDER.resolve(name);
            Files.copy(from, to);
            Files.setPosixFilePermissions(to, PosixFilePermissions.fromString("rw-r--r--"));
            to.toFile().deleteOnExit();
            return to;
        }

        /** The jar a class came from; JUnit's launcher loads the tests' jars itself, off java.class.path. */
        private static Path jarOf(Class<?> type) throws URISyntaxException {
            return Paths.get(type.getProtectionDomain().getCodeSource().getLocation().toURI());
        }
    }

    /**
     * "open PORT": prints "opened", or the failure's kind and message; "hold PORT": prints "held"
     * and holds the port until standard input ends; "load": "loaded" or the error; "transfer PORT
     * PEER": a byte from PORT to PEER and one back, then "transferred".
     */
    public static void main(String[] args) {
        try {
            if (args[0].equals("open")) {
                SerialPort.open(args[1]).close();
                System.out.println("opened");
            } else if (args[0].equals("hold")) {
                final SerialPort port = SerialPort.open(args[1]);
                System.out.println("held");
                System.in.transferTo(java.io.OutputStream.nullOutputStream());
                port.close();
            } else if (args[0].equals("transfer")) {
                transfer(args[1], args[2]);
                System.out.println("transferred");
            } else {
                Serovix.getLastError();
                System.out.println("loaded");
            }
        } catch (SerialPortException e) {
            System.out.println(e.kind() + ": " + e.getMessage());
        } catch (Throwable t) {
            System.out.println(t);
        }
    }

    private static void transfer(String port, String peer) throws IOException {
        try (SerialPort one = SerialPort.open(port); SerialPort other = SerialPort.open(peer)) {
            for (SerialPort end : List.of(one, other)) end.setTimeouts(Timeouts.firstByteOrMillis(TRANSFER_MILLIS));
            one.write(new byte[] {'a'});
            final byte[] got = new byte[1];
            if (other.read(got) != 1 || got[0] != 'a') throw new IOException("the byte did not arrive");
            other.write(new byte[] {'b'});
            if (one.read(got) != 1 || got[0] != 'b') throw new IOException("the byte did not come back");
        }
    }
}
