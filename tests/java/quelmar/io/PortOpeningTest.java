package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.ERROR_ACCESS_DENIED;
import static quelmar.io.Serovix.NO_PORT;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * A port belongs to one opener at a time, and is free again as soon as it is closed; a failed
 * open says what the name is, or who holds the port, in words, with the platform's code.
 */
@ExtendWith(OwnThread.class)
class PortOpeningTest {
    private static final long CHILD_LIMIT_SECONDS = 60;

    @Test
    void anOpenPortIsRefusedToASecondOpenerUntilClosed() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            final long port = Ports.open(pty.a);
            assertEquals(NO_PORT, Serovix.openSerialPort(pty.a));
            assertEquals(ERROR_ACCESS_DENIED, Serovix.getLastError());

            assertTrue(Serovix.closePort(port), Ports::lastError);
            assertTrue(Serovix.closePort(Ports.open(pty.a)), Ports::lastError);
        }
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // what is opened | kind | code | the message after the name
        "a directory      | FAILED       | 5 | not a serial port: a directory",
        "a regular file   | FAILED       | 1 | not a serial port: a regular file",
        "/dev/null        | FAILED       | 1 | not a serial port: a device of another kind",
        "a missing node   | NO_SUCH_PORT | 2 | no such port (2: No device or file has the given name.)",
        "a missing folder | NO_SUCH_PORT | 3 | no such port (3: The path to the device does not exist.)",
    })
    void aNameThatIsNoSerialPortSaysWhatItIs(String what, SerialPortException.Kind kind, int code,
            String words, @TempDir Path folder) throws Exception {
        final Path file = Files.writeString(folder.resolve("file"), "not a port");
        final String name = switch (what) {
            case "a directory" -> folder.toString();
            case "a regular file" -> file.toString();
            case "a missing node" -> folder.resolve("ttyUSB9").toString();
            case "a missing folder" -> folder.resolve("no-such-folder/ttyUSB9").toString();
            default -> what;
        };
        final SerialPortException e = assertThrows(SerialPortException.class, () -> SerialPort.open(name));
        assertEquals(kind, e.kind(), e::getMessage);
        assertEquals(code, e.code(), "the platform's code, as Windows gives it");
        assertEquals(name + ": " + words, e.getMessage());
    }

    @Test
    void aPortThisProgramHoldsSaysSo() throws Exception {
        try (SocatPair pty = SocatPair.start(); SerialPort held = SerialPort.open(pty.a)) {
            assertTrue(held.isOpen());
            final SerialPortException e = assertThrows(SerialPortException.class, () -> SerialPort.open(pty.a));
            assertEquals(SerialPortException.Kind.PORT_BUSY, e.kind());
            assertEquals(ERROR_ACCESS_DENIED, e.code());
            // socat has the device open too, but without the lock that keeps it busy.
            assertEquals(pty.a + ": port busy: held by this program (pid " + ProcessHandle.current().pid()
                    + ")", e.getMessage());
        }
    }

    @Test
    void anotherUsersProgramIsRefusedWhileThePortIsHeldAndNamedWhileItHoldsIt() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            // socat's links are in a folder of root's: the other user opens the node itself.
            final Path node = Path.of(pty.a).toRealPath();
            Files.setPosixFilePermissions(node, PosixFilePermissions.fromString("rw-rw-rw-"));
            final String name = node.toString();
            final List<String> options = List.of(ChildJvm.libraryPath());

            final SerialPort held = SerialPort.open(name);
            try {
                final String refused = ChildJvm.run(true, options, "open", name).strip();
                assertTrue(refused.startsWith("PORT_BUSY: " + name + ": "), refused);
            } finally {
                held.close();
            }
            assertEquals("opened", ChildJvm.run(true, options, "open", name).strip(), "once closed here");

            final Process holder = ChildJvm.start(true, options, "hold", name);
            try (BufferedReader said = new BufferedReader(
                    new InputStreamReader(holder.getInputStream(), StandardCharsets.UTF_8))) {
                assertEquals("held", said.readLine(), "the other user's program");
                final SerialPortException e = assertThrows(SerialPortException.class, () -> SerialPort.open(name));
                assertEquals(SerialPortException.Kind.PORT_BUSY, e.kind());
                assertEquals(ERROR_ACCESS_DENIED, e.code());
                assertEquals(name + ": port busy: held by pid " + holder.pid() + " (java)", e.getMessage());
            } finally {
                holder.getOutputStream().close();
                assertTrue(holder.waitFor(CHILD_LIMIT_SECONDS, TimeUnit.SECONDS), "the holder ended");
            }
            SerialPort.open(name).close();
        }
    }
}
