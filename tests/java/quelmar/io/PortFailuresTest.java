package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static quelmar.io.Serovix.ERROR_DEVICE_NOT_CONNECTED;
import static quelmar.io.Serovix.ERROR_FILE_NOT_FOUND;
import static quelmar.io.Serovix.ERROR_INVALID_PARAMETER;
import static quelmar.io.SerialPortException.Kind.DEVICE_GONE;
import static quelmar.io.SerialPortException.Kind.INVALID_SETTING;
import static quelmar.io.SerialPortException.Kind.NO_SUCH_PORT;
import static quelmar.io.SerialPortException.Kind.PORT_CLOSED;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.time.Duration;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Failures as exceptions with the system's code and text; checks made before any native call. */
@ExtendWith(OwnThread.class)
class PortFailuresTest extends OnSerialPortPair {
    private static final Duration PROMPTLY = Duration.ofSeconds(3);
    private static final int CALLS_AFTER_THE_DEVICE_WENT = 1000;
    // A thousand calls that each throw at once take milliseconds; a spin would take seconds.
    private static final Duration CPU_LIMIT = Duration.ofSeconds(2);

    /** A call that fails, made on the test's ports. */
    interface Failing {
        void call(PortFailuresTest test) throws Exception;
    }

    static Stream<Arguments> failuresCarryTheirKindCodeAndText() {
        return Stream.of(
                arguments("a missing port", NO_SUCH_PORT, ERROR_FILE_NOT_FOUND,
                        (Failing) test -> SerialPort.open(Ports.MISSING)),
                // A pseudo-terminal has 8 data bits only.
                arguments("7 data bits", INVALID_SETTING, ERROR_INVALID_PARAMETER,
                        (Failing) test -> test.near.configure(LineSettings.parse("9600 7E1"))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void failuresCarryTheirKindCodeAndText(String what, SerialPortException.Kind kind, int code,
            Failing failing) {
        final SerialPortException failure =
                assertThrows(SerialPortException.class, () -> failing.call(this));
        assertEquals(kind, failure.kind(), what);
        assertEquals(code, failure.code(), what);
        assertNotNull(failure.systemText(), what);
        assertFalse(failure.systemText().isEmpty() || failure.systemText().endsWith("\n"),
                () -> "the text, without its line end: " + failure.systemText());
        assertTrue(failure.getMessage().endsWith(" (" + code + ": " + failure.systemText() + ")"),
                failure::getMessage);
    }

    @Test
    void settingsReadBackAsConfiguredAndShowInTheName() throws Exception {
        near.configure(LineSettings.parse("57600 8N2"));
        assertEquals(LineSettings.parse("57600 8N2"), near.settings());
        assertEquals("SerialPort[" + pty.a + " 57600 8N2]", near.toString());
    }

    @Test
    void theNameShowsWhatIsKnownWithoutANativeCall() throws Exception {
        Ports.leaveFileNotFoundCached();
        assertEquals("SerialPort[" + pty.a + "]", near.toString(), "nothing known yet");
        Ports.assertFileNotFoundStillCached();
        final LineSettings readBack = near.settings();
        assertEquals("SerialPort[" + pty.a + " " + readBack + "]", near.toString(), "read back");
        pty.hangUp();
        assertThrows(SerialPortException.class, () -> near.read(new byte[1]));
        assertEquals("SerialPort[" + pty.a + " device gone]", near.toString());
    }

    static Stream<Arguments> aClosedPortThrowsWithoutANativeCall() {
        final byte[] data = new byte[4];
        return Stream.of(
                arguments("read", (PortCall) port -> port.read(data)),
                arguments("write", (PortCall) port -> port.write(data)),
                arguments("settings", (PortCall) SerialPort::settings),
                arguments("configure",
                        (PortCall) port -> port.configure(LineSettings.parse("9600 8N1"))),
                arguments("drain", (PortCall) SerialPort::drain),
                arguments("purge", (PortCall) port -> port.purge(Purge.INPUT)),
                arguments("setDtr", (PortCall) port -> port.setDtr(true)),
                arguments("setBreak", (PortCall) port -> port.setBreak(true)),
                arguments("modemStatus", (PortCall) SerialPort::modemStatus),
                arguments("stream write", (PortCall) port -> port.getOutputStream().write(1)));
    }

    /** A SerialPort method. */
    interface PortCall {
        void call(SerialPort port) throws Exception;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void aClosedPortThrowsWithoutANativeCall(String name, PortCall call) throws Exception {
        near.close();
        near.close();
        Ports.leaveFileNotFoundCached();
        final SerialPortException failure =
                assertThrows(SerialPortException.class, () -> call.call(near));
        assertEquals(PORT_CLOSED, failure.kind());
        Ports.assertFileNotFoundStillCached();
        assertEquals(-1, near.getInputStream().read(), "the stream is at its end");
    }

    static Stream<Arguments> aGonePortThrowsDeviceGoneAtOnce() {
        return Stream.concat(aClosedPortThrowsWithoutANativeCall(), Stream.of(
                arguments("onData", (PortCall) port -> port.onData(data -> {})),
                arguments("onLineChange", (PortCall) port -> port.onLineChange(change -> {}))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void aGonePortThrowsDeviceGoneAtOnce(String name, PortCall call) throws Exception {
        pty.hangUp();
        // Found gone on another thread, so that this one has no code of its own.
        assertEquals(DEVICE_GONE, OtherThread.call(
                () -> assertThrows(SerialPortException.class, () -> near.read(new byte[1]))).kind());
        Ports.leaveFileNotFoundCached();
        final SerialPortException failure =
                assertThrows(SerialPortException.class, () -> call.call(near));
        assertEquals(DEVICE_GONE, failure.kind(), failure::getMessage);
        Ports.assertFileNotFoundStillCached();
        near.stopListening();
        near.stopListeningToLines();
    }

    @Test
    void argumentsAreCheckedBeforeAnyNativeCall() throws Exception {
        final byte[] ten = new byte[10];
        final Executable[][] refused = {
            {() -> near.read(null, 0, 1), () -> near.write(null, 0, 1),
                () -> near.getInputStream().read(null, 0, 1), () -> near.configure(null)},
            {() -> near.read(ten, -1, 1), () -> near.read(ten, 5, 6), () -> near.read(ten, 0, -1),
                () -> near.write(ten, 11, 0), () -> near.write(ten, Integer.MAX_VALUE, 1),
                () -> near.getOutputStream().write(ten, 9, 2)},
        };
        Ports.leaveFileNotFoundCached();
        for (Executable call : refused[0]) assertThrows(NullPointerException.class, call);
        for (Executable call : refused[1]) assertThrows(IndexOutOfBoundsException.class, call);
        Ports.assertFileNotFoundStillCached();
    }

    @Test
    void aVanishedDeviceEndsReadsAndWritesAndKeepsThrowingWithoutSpinning() throws Exception {
        final ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        final OtherThread<SerialPortException> read = OtherThread.start("reader",
                () -> assertThrows(SerialPortException.class, () -> near.read(new byte[16])));
        read.awaitBlockedIn("readSerial");
        final long start = System.nanoTime();
        pty.hangUp();
        final SerialPortException ended = read.result(PROMPTLY.multipliedBy(3));
        final Duration took = Duration.ofNanos(System.nanoTime() - start);
        assertEquals(DEVICE_GONE, ended.kind(), ended::getMessage);
        assertEquals(ERROR_DEVICE_NOT_CONNECTED, ended.code());
        assertTrue(took.compareTo(PROMPTLY) < 0, () -> "the read ended " + took + " later");

        final long cpuBefore = threads.getCurrentThreadCpuTime();
        for (int call = 0; call < CALLS_AFTER_THE_DEVICE_WENT; ++call) {
            assertEquals(DEVICE_GONE,
                    assertThrows(SerialPortException.class, () -> near.read(new byte[16])).kind());
            assertEquals(DEVICE_GONE,
                    assertThrows(SerialPortException.class, () -> near.write(new byte[16])).kind());
        }
        final Duration cpu = Duration.ofNanos(threads.getCurrentThreadCpuTime() - cpuBefore);
        assertTrue(cpu.compareTo(CPU_LIMIT) < 0, () -> "the calls took " + cpu + " of CPU time");
    }

    @Test
    void aWriteFindsTheDeviceGoneToo() throws Exception {
        pty.hangUp();
        final SerialPortException failure =
                assertThrows(SerialPortException.class, () -> near.write(new byte[16]));
        assertEquals(DEVICE_GONE, failure.kind(), failure::getMessage);
        assertEquals(ERROR_DEVICE_NOT_CONNECTED, failure.code());
    }
}
