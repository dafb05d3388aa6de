package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.ERROR_ACCESS_DENIED;
import static quelmar.io.Serovix.ERROR_TOO_MANY_OPEN_FILES;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/** Another process on the same port: shut out while this one holds it, and at its limits. */
@ExtendWith(OwnThread.class)
class TwoProcessesTest {
    private static final long CHILD_LIMIT_SECONDS = 60;
    // Enough for a JVM to start, few enough to run out of quickly.
    private static final int CHILD_DESCRIPTORS = 256;

    @Test
    void aPortThisProcessHoldsIsRefusedToAnotherAndFreeOnceClosed() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            final long port = Ports.open(pty.a);
            try {
                assertEquals(List.of(ERROR_ACCESS_DENIED), child(List.of(), "open", pty.a));
            } finally {
                assertTrue(Serovix.closePort(port), Ports::lastError);
            }
            assertEquals(List.of(0), child(List.of(), "open", pty.a), "after closing it here");
        }
    }

    @Test
    void runningOutOfDescriptorsFailsTheOpenWithItsCodeAndLeavesThePortFree() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            final List<Integer> codes = child(List.of("prlimit", "--nofile=" + CHILD_DESCRIPTORS, "--"),
                    "exhaust", pty.a);
            System.out.println("TwoProcessesTest: the codes of the opens at the descriptor limit: " + codes);
            // Opens fail for want of a descriptor until the child gives back enough; then it opens.
            assertTrue(codes.size() >= 2, () -> "codes " + codes);
            assertEquals(0, codes.get(codes.size() - 1), () -> "codes " + codes);
            assertTrue(codes.subList(0, codes.size() - 1).stream()
                    .allMatch(code -> code == ERROR_TOO_MANY_OPEN_FILES), () -> "codes " + codes);
            // The failed opens left nothing held: this process opens the port at once.
            assertTrue(Serovix.closePort(Ports.open(pty.a)), Ports::lastError);
        }
    }

    /** The jars or folders the classes came from: the test runner loads them, not the JVM. */
    private static String classPath(Class<?>... classes) throws Exception {
        final List<String> roots = new ArrayList<>();
        for (Class<?> c : classes) {
            roots.add(Path.of(c.getProtectionDomain().getCodeSource().getLocation().toURI()).toString());
        }
        return String.join(File.pathSeparator, roots);
    }

    /** Runs ChildProcess in a JVM like this one, under `wrapper`, and gives the codes it printed. */
    private static List<Integer> child(List<String> wrapper, String... args) throws Exception {
        final List<String> command = new ArrayList<>(wrapper);
        command.add(System.getProperty("java.home") + "/bin/java");
        command.add("-Xcheck:jni");
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(classPath(ChildProcess.class, Serovix.class));
        command.add(ChildProcess.class.getName());
        command.addAll(List.of(args));
        final Process process = new ProcessBuilder(command)
                .redirectError(ProcessBuilder.Redirect.INHERIT)
                .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                .start();
        final String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        if (!process.waitFor(CHILD_LIMIT_SECONDS, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new IOException("the child process hung: " + command);
        }
        assertEquals(0, process.exitValue(), () -> "the child process failed: " + output);
        final List<Integer> codes = new ArrayList<>();
        for (String line : output.strip().split("\n")) codes.add(Integer.parseInt(line.strip()));
        return codes;
    }
}
