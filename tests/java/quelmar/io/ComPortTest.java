package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static quelmar.io.TelnetInputTest.bytes;

import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import quelmar.io.rfc2217.ComPort;
import quelmar.io.rfc2217.ComPortCodes;
import quelmar.io.rfc2217.Telnet;

/** The COM port option's requests on the wire, and the server's messages read back. */
class ComPortTest {
    private static final int IAC = 255;
    private static final int SB = 250;
    private static final int SE = 240;

    static Stream<Arguments> requestsOnTheWire() {
        return Stream.of(
                arguments("SET-BAUDRATE 9600", ComPort.setBaudRate(9600),
                        bytes(1, 0, 0, 0x25, 0x80)),
                arguments("SET-BAUDRATE asks for the current", ComPort.setBaudRate(0),
                        bytes(1, 0, 0, 0, 0)),
                arguments("SET-BAUDRATE with a 255 byte, doubled", ComPort.setBaudRate(0xFF00FF),
                        bytes(1, 0, IAC, IAC, 0, IAC, IAC)),
                arguments("SET-DATASIZE 7", ComPort.request(ComPort.SET_DATASIZE, 7), bytes(2, 7)),
                arguments("SET-PARITY even", ComPort.request(ComPort.SET_PARITY,
                        ComPort.PARITY_EVEN), bytes(3, 3)),
                arguments("SET-STOPSIZE 1.5", ComPort.request(ComPort.SET_STOPSIZE,
                        ComPort.STOP_ONE_POINT_FIVE), bytes(4, 3)),
                arguments("SET-CONTROL DTR off", ComPort.request(ComPort.SET_CONTROL,
                        ComPort.DTR_OFF), bytes(5, 9)),
                arguments("SET-CONTROL break on", ComPort.request(ComPort.SET_CONTROL,
                        ComPort.BREAK_ON), bytes(5, 5)),
                arguments("FLOWCONTROL-SUSPEND", ComPort.request(ComPort.FLOWCONTROL_SUSPEND, 0),
                        bytes(8, 0)),
                arguments("SET-LINESTATE-MASK errors", ComPort.request(
                        ComPort.SET_LINESTATE_MASK, ComPort.LINE_ERRORS), bytes(10, 0x0E)),
                arguments("SET-MODEMSTATE-MASK all", ComPort.request(
                        ComPort.SET_MODEMSTATE_MASK, 0xFF), bytes(11, IAC, IAC)),
                arguments("PURGE-DATA both", ComPort.request(ComPort.PURGE_DATA,
                        ComPort.PURGE_RECEIVED | ComPort.PURGE_TO_SEND), bytes(12, 3)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void requestsOnTheWire(String name, byte[] payload, byte[] betweenOptionAndEnd) {
        final byte[] frame = Telnet.subnegotiation(Telnet.COM_PORT_OPTION, payload);
        final byte[] expected = new byte[betweenOptionAndEnd.length + 5];
        System.arraycopy(bytes(IAC, SB, 44), 0, expected, 0, 3);
        System.arraycopy(betweenOptionAndEnd, 0, expected, 3, betweenOptionAndEnd.length);
        expected[expected.length - 2] = (byte) IAC;
        expected[expected.length - 1] = (byte) SE;
        assertArrayEquals(expected, frame);
    }

    static Stream<Arguments> serverMessages() {
        return Stream.of(
                arguments(bytes(101, 0, 0, 0x25, 0x80), ComPort.SET_BAUDRATE, 9600),
                arguments(bytes(101, 0x7F, 0xFF, 0xFF, 0xFF), ComPort.SET_BAUDRATE,
                        Integer.MAX_VALUE),
                arguments(bytes(102, 7), ComPort.SET_DATASIZE, 7),
                arguments(bytes(103, 5), ComPort.SET_PARITY, ComPort.PARITY_SPACE),
                arguments(bytes(104, 2), ComPort.SET_STOPSIZE, ComPort.STOP_TWO),
                arguments(bytes(105, 8), ComPort.SET_CONTROL, ComPort.DTR_ON),
                arguments(bytes(106, 0x12), ComPort.NOTIFY_LINESTATE, 0x12),
                arguments(bytes(107, 0xB0), ComPort.NOTIFY_MODEMSTATE, 0xB0),
                arguments(bytes(108), ComPort.FLOWCONTROL_SUSPEND, 0),
                arguments(bytes(109), ComPort.FLOWCONTROL_RESUME, 0),
                arguments(bytes(110, 0x0E), ComPort.SET_LINESTATE_MASK, 0x0E),
                arguments(bytes(111, 0xFF), ComPort.SET_MODEMSTATE_MASK, 0xFF),
                arguments(bytes(112, 1), ComPort.PURGE_DATA, ComPort.PURGE_RECEIVED),
                arguments(bytes(100, 's', 'e', 'r'), ComPort.SIGNATURE, 0));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void serverMessages(byte[] payload, int command, int value) {
        final ComPort.Reply reply = ComPort.Reply.parse(payload);
        assertEquals(command, reply.command);
        assertEquals(value, reply.value);
    }

    static Stream<byte[]> malformedMessagesAreIgnored() {
        return Stream.of(bytes(), bytes(101, 0, 0, 0x25), bytes(102), bytes(103, 1, 1),
                bytes(1, 0, 0, 0x25, 0x80), bytes(113, 0), bytes(99));
    }

    @ParameterizedTest
    @MethodSource
    void malformedMessagesAreIgnored(byte[] payload) {
        assertNull(ComPort.Reply.parse(payload));
    }

    /** The server's side: what it sends is what the client reads, and it reads what clients send. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("serverMessages")
    void serverMessagesMadeAreReadBackAndRequestsReadByTheServer(byte[] payload, int command,
            int value) {
        if (command == ComPort.SIGNATURE) return;
        final ComPort.Reply sent = ComPort.Reply.parse(ComPort.serverMessage(command, value));
        assertEquals(command, sent.command);
        assertEquals(value, sent.value);
        final byte[] request = ComPort.serverMessage(command, value);
        request[0] -= ComPort.SERVER;
        final ComPort.Reply asked = ComPort.Reply.parseRequest(request);
        assertEquals(command, asked.command);
        assertEquals(value, asked.value);
    }

    @ParameterizedTest
    @MethodSource
    void parityAndStopBitsCodes(int code, Parity parity, StopBits stopBits) {
        assertEquals(parity, ComPortCodes.parityOf(code));
        if (parity != null) assertEquals(code, ComPortCodes.parityCode(parity));
        assertEquals(stopBits, ComPortCodes.stopBitsOf(code));
        if (stopBits != null) assertEquals(code, ComPortCodes.stopBitsCode(stopBits));
    }

    static Stream<Arguments> parityAndStopBitsCodes() {
        return Stream.of(
                arguments(ComPort.CURRENT, null, null),
                arguments(1, Parity.NONE, StopBits.ONE),
                arguments(2, Parity.ODD, StopBits.TWO),
                arguments(3, Parity.EVEN, StopBits.ONE_POINT_FIVE),
                arguments(4, Parity.MARK, null),
                arguments(5, Parity.SPACE, null),
                arguments(6, null, null));
    }

    @ParameterizedTest
    @MethodSource
    void modemStateAndItsChanges(ModemStatus before, ModemStatus now, int state, int changes) {
        assertEquals(state, ComPortCodes.modemState(now));
        assertEquals(changes, ComPortCodes.modemChanges(ComPortCodes.modemState(before), state));
    }

    static Stream<Arguments> modemStateAndItsChanges() {
        final ModemStatus none = new ModemStatus(false, false, false, false);
        return Stream.of(
                arguments(none, none, 0, 0),
                // CTS, DSR, RI, CD: each line's bit, and its change bit (RI's only as it ends).
                arguments(none, new ModemStatus(true, false, false, false), 0x10, 0x01),
                arguments(none, new ModemStatus(false, true, false, false), 0x20, 0x02),
                arguments(none, new ModemStatus(false, false, true, false), 0x40, 0),
                arguments(new ModemStatus(false, false, true, false), none, 0, 0x04),
                arguments(none, new ModemStatus(false, false, false, true), 0x80, 0x08),
                arguments(new ModemStatus(true, true, false, true), new ModemStatus(false, true,
                        false, false), 0x20, 0x09));
    }
}
