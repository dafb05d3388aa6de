package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.time.Duration;
import java.util.List;
import java.util.function.IntPredicate;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import quelmar.io.rfc2217.ComPort;
import quelmar.io.rfc2217.Telnet;

/** A network port against a server the test plays: what ser2net on a pty cannot show. */
@ExtendWith(OwnThread.class)
class NetworkPortProtocolTest {
    /** A bound's own length plus what a loaded machine may add. */
    private static final long SLACK_MILLIS = 5000;
    private static final Duration PROMPTLY = Duration.ofSeconds(10);

    @Test
    void namesThatLeadNowhereAreNoSuchPort() throws Exception {
        final int closedPort;
        try (java.net.ServerSocket probe = new java.net.ServerSocket(0)) {
            closedPort = probe.getLocalPort();
        }
        for (String name : new String[] {"rfc2217://127.0.0.1:" + closedPort, "rfc2217://host",
                "rfc2217://no-such-host.invalid:2217"}) {
            final SerialPortException e =
                    assertThrows(SerialPortException.class, () -> SerialPort.open(name));
            assertEquals(SerialPortException.Kind.NO_SUCH_PORT, e.kind(), e.getMessage());
        }
    }

    @Test
    void aServerThatNeverAnswersTimesOutAtConnect() throws Exception {
        try (FakeComPortServer server = FakeComPortServer.silent()) {
            final long start = System.nanoTime();
            final SerialPortException e =
                    assertThrows(SerialPortException.class, () -> SerialPort.open(server.url()));
            final long tookMillis = (System.nanoTime() - start) / 1000000;
            assertEquals(SerialPortException.Kind.TIMED_OUT, e.kind());
            assertTrue(e.getMessage().contains("did not negotiate"), e.getMessage());
            assertTrue(tookMillis < ComPortConnection.NEGOTIATION_MILLIS + SLACK_MILLIS,
                    "gave up after " + tookMillis + " ms");
        }
    }

    static Stream<Arguments> refusedOptionsAreNotSupported() {
        return Stream.of(arguments(Telnet.COM_PORT_OPTION, "WILL 44"),
                arguments(Telnet.BINARY, "WILL 0"));
    }

    @ParameterizedTest(name = "option {0}")
    @MethodSource
    void refusedOptionsAreNotSupported(int option, String words) throws Exception {
        try (FakeComPortServer server = FakeComPortServer.refusingOption(option)) {
            final SerialPortException e =
                    assertThrows(SerialPortException.class, () -> SerialPort.open(server.url()));
            assertEquals(SerialPortException.Kind.NOT_SUPPORTED, e.kind());
            assertTrue(e.getMessage().contains(words), e.getMessage());
        }
    }

    @Test
    void aRefusedSettingIsInvalidAndThePreviousSettingsAreBack() throws Exception {
        try (FakeComPortServer server = FakeComPortServer.refusing(
                (command, value) -> command == ComPort.SET_PARITY && value == ComPort.PARITY_MARK);
                SerialPort port = SerialPort.open(server.url())) {
            port.configure(LineSettings.parse("19200 7E1"));
            final SerialPortException e = assertThrows(SerialPortException.class,
                    () -> port.configure(LineSettings.parse("38400 8M1")));
            assertEquals(SerialPortException.Kind.INVALID_SETTING, e.kind());
            assertTrue(e.getMessage().contains("parity"), e.getMessage());
            assertEquals(LineSettings.parse("19200 7E1"), port.settings());
        }
    }

    @Test
    void anUnansweredRequestTimesOut() throws Exception {
        try (FakeComPortServer server = FakeComPortServer.refusing(
                (command, value) -> command == ComPort.SET_CONTROL && value == ComPort.DTR_ON);
                SerialPort port = SerialPort.open(server.url())) {
            final long start = System.nanoTime();
            final SerialPortException e =
                    assertThrows(SerialPortException.class, () -> port.setDtr(true));
            final long tookMillis = (System.nanoTime() - start) / 1000000;
            assertEquals(SerialPortException.Kind.TIMED_OUT, e.kind());
            assertTrue(tookMillis < ComPortConnection.REPLY_MILLIS + SLACK_MILLIS,
                    "gave up after " + tookMillis + " ms");
            port.setDtr(false);
        }
    }

    static Stream<Arguments> aServerThatLeavesTheFlowControlUnansweredStillConfigures() {
        return Stream.of(
                // pyserial's
                arguments("inbound", (IntPredicate) value -> value >= ComPort.FLOW_IN_CURRENT
                        && value <= ComPort.FLOW_IN_HARDWARE),
                arguments("either way", (IntPredicate) value -> value <= ComPort.FLOW_OUT_HARDWARE
                        || value >= ComPort.FLOW_IN_CURRENT && value <= ComPort.FLOW_IN_HARDWARE));
    }

    /** Replies to the settings come at once, so each call takes a round trip, not a timeout. */
    @ParameterizedTest(name = "{0}")
    @MethodSource
    void aServerThatLeavesTheFlowControlUnansweredStillConfigures(String way,
            IntPredicate unanswered) throws Exception {
        try (FakeComPortServer server = FakeComPortServer.refusing(
                (command, value) -> command == ComPort.SET_CONTROL && unanswered.test(value));
                SerialPort port = SerialPort.open(server.url())) {
            for (String line : new String[] {"19200 7E1", "57600 8N2"}) {
                final long start = System.nanoTime();
                port.configure(LineSettings.parse(line));
                final LineSettings back = port.settings();
                final long tookMillis = (System.nanoTime() - start) / 1000000;
                assertEquals(line, back.toString());
                assertEquals(FlowControl.SYSTEM, back.flowControl(), "not known to be off");
                assertTrue(back.handshake().isEmpty(), back::describe);
                assertTrue(tookMillis < ComPortConnection.REPLY_MILLIS / 2,
                        "configure and settings took " + tookMillis + " ms");
            }
        }
    }

    @Test
    void closingEndsABlockedDrainWithinASlice() throws Exception {
        try (FakeComPortServer server = FakeComPortServer.agreeable()) {
            final SerialPort port = SerialPort.open(server.url());
            server.notify(ComPort.FLOWCONTROL_SUSPEND + ComPort.SERVER);
            port.settings();
            port.write(new byte[] {1, 2, 3});
            final OtherThread<SerialPortException> drain = OtherThread.start("drain",
                    () -> assertThrows(SerialPortException.class, port::drain));
            // The drain waits for the server to resume the flow, up to a reply's bound.
            Thread.sleep(300);
            final long start = System.nanoTime();
            port.close();
            final long tookMillis = (System.nanoTime() - start) / 1000000;
            assertEquals(SerialPortException.Kind.PORT_CLOSED, drain.result(PROMPTLY).kind());
            // Close waits four slices for a call that does not end before it goes ahead.
            assertTrue(tookMillis < 4 * SerialPort.SLICE_MILLIS,
                    "the drain held close() up for " + tookMillis + " ms");
        }
    }

    @Test
    void aSuspendedFlowHoldsWritesUntilResumed() throws Exception {
        try (FakeComPortServer server = FakeComPortServer.agreeable();
                SerialPort port = SerialPort.open(server.url())) {
            server.notify(ComPort.FLOWCONTROL_SUSPEND + ComPort.SERVER);
            // A request is answered, so the suspension has arrived; requests still pass.
            port.settings();
            assertEquals(3, port.write(new byte[] {7, 8, 9}));
            Thread.sleep(300);
            assertEquals(0, server.received().length, "held while suspended");
            server.notify(ComPort.FLOWCONTROL_RESUME + ComPort.SERVER);
            awaitTrue(() -> server.received().length == 3, "the held bytes after the resume");
            assertArrayEquals(new byte[] {7, 8, 9}, server.received());
        }
    }

    /** What a port call does to a serial port, and the request that says it to the server. */
    interface PortCall {
        void on(SerialPort port) throws SerialPortException;
    }

    static Stream<Arguments> portCallsAreTheirRequests() {
        return Stream.of(
                arguments("DTR on", (PortCall) port -> port.setDtr(true), "[5, 8]"),
                arguments("DTR off", (PortCall) port -> port.setDtr(false), "[5, 9]"),
                arguments("RTS on", (PortCall) port -> port.setRts(true), "[5, 11]"),
                arguments("RTS off", (PortCall) port -> port.setRts(false), "[5, 12]"),
                arguments("break on", (PortCall) port -> port.setBreak(true), "[5, 5]"),
                arguments("break off", (PortCall) port -> port.setBreak(false), "[5, 6]"),
                arguments("purge input", (PortCall) port -> port.purge(Purge.INPUT), "[12, 1]"),
                arguments("purge output", (PortCall) port -> port.purge(Purge.OUTPUT), "[12, 2]"),
                arguments("no flow control", (PortCall) port -> port.configure(
                        LineSettings.parse("9600 8N1")),
                        "[5, 1], [5, 14], [1, 0, 0, 37, 128], [2, 8], [3, 1], [4, 1]"),
                arguments("the line", (PortCall) port -> port.configure(
                        LineSettings.parse("115200 7O2")), "[1, 0, 1, 194, 0], [2, 7], [3, 2], [4, 2]"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void portCallsAreTheirRequests(String name, PortCall call, String requests) throws Exception {
        try (FakeComPortServer server = FakeComPortServer.agreeable();
                SerialPort port = SerialPort.open(server.url())) {
            final int before = server.requests().size();
            call.on(port);
            final String sent = String.join(", ", server.requests().subList(before,
                    server.requests().size()));
            assertTrue(sent.contains(requests), sent);
        }
    }

    @Test
    void theNameShowsWhatIsKnownWithoutAskingTheServer() throws Exception {
        try (FakeComPortServer server = FakeComPortServer.agreeable();
                SerialPort port = SerialPort.open(server.url())) {
            final int atOpen = server.requests().size();
            assertEquals("SerialPort[" + server.url() + "]", port.toString(), "nothing known yet");
            port.configure(LineSettings.parse("19200 7E1"));
            final int configured = server.requests().size();
            assertEquals("SerialPort[" + server.url() + " 19200 7E1]", port.toString());
            // A request would come in before a later one is answered.
            port.setDtr(true);
            assertEquals(List.of("[5, 8]"), server.requests().subList(configured,
                    server.requests().size()), "requests after the configure");
            assertTrue(atOpen < configured, "the configure's requests");
        }
    }

    @Test
    void purgingOutputDropsWhatTheServerHeldBack() throws Exception {
        try (FakeComPortServer server = FakeComPortServer.agreeable();
                SerialPort port = SerialPort.open(server.url())) {
            server.notify(ComPort.FLOWCONTROL_SUSPEND + ComPort.SERVER);
            port.settings();
            port.write(new byte[] {1, 2, 3});
            port.purge(Purge.OUTPUT);
            server.notify(ComPort.FLOWCONTROL_RESUME + ComPort.SERVER);
            port.write(new byte[] {4});
            awaitTrue(() -> server.received().length > 0, "the byte written after the purge");
            assertArrayEquals(new byte[] {4}, server.received());
        }
    }

    @Test
    void aLineErrorEndsOneReadWhereItCame() throws Exception {
        try (FakeComPortServer server = FakeComPortServer.agreeable();
                SerialPort port = SerialPort.open(server.url())) {
            port.setTimeouts(Timeouts.firstByteOrMillis(5000));
            server.sendData((byte) 1, (byte) 2);
            server.notify(ComPort.NOTIFY_LINESTATE + ComPort.SERVER, ComPort.LINE_OVERRUN_ERROR);
            server.sendData((byte) 3);
            port.settings();
            final byte[] buffer = new byte[10];
            assertEquals(2, port.read(buffer), "the bytes before the error");
            final SerialPortException e =
                    assertThrows(SerialPortException.class, () -> port.read(buffer));
            assertEquals(SerialPortException.Kind.FAILED, e.kind());
            assertTrue(e.getMessage().contains("overrun"), e.getMessage());
            assertEquals(1, port.read(buffer), "the bytes after it");
            assertEquals(3, buffer[0]);
        }
    }

    @Test
    void theModemLinesAreThoseTheServerReported() throws Exception {
        try (FakeComPortServer server = FakeComPortServer.agreeable();
                SerialPort port = SerialPort.open(server.url())) {
            server.notify(ComPort.NOTIFY_MODEMSTATE + ComPort.SERVER,
                    ComPort.MODEM_CTS | ComPort.MODEM_CD | 0x01);
            final ModemStatus expected = new ModemStatus(true, false, false, true);
            awaitTrue(() -> readModemStatus(port).equals(expected), "CTS and CD on");
        }
    }

    @Test
    void closingEndsABlockedRead() throws Exception {
        try (FakeComPortServer server = FakeComPortServer.agreeable()) {
            final SerialPort port = SerialPort.open(server.url());
            final Thread closer = new Thread(() -> {
                sleep(200);
                port.close();
            });
            closer.start();
            final SerialPortException e =
                    assertThrows(SerialPortException.class, () -> port.read(new byte[1]));
            assertEquals(SerialPortException.Kind.PORT_CLOSED, e.kind());
            closer.join();
        }
    }

    private static ModemStatus readModemStatus(SerialPort port) {
        try {
            return port.modemStatus();
        } catch (SerialPortException e) {
            throw new AssertionError(e);
        }
    }

    private static void awaitTrue(Supplier<Boolean> condition, String what) {
        final long deadline = System.nanoTime() + PROMPTLY.toNanos();
        while (!condition.get()) {
            assertTrue(System.nanoTime() < deadline, what);
            sleep(10);
        }
    }

    private static void sleep(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            throw new AssertionError(e);
        }
    }
}
