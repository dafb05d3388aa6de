package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static quelmar.io.TelnetInputTest.bytes;

import java.io.ByteArrayOutputStream;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import quelmar.io.rfc2217.TelnetOptions;

/** The client's option negotiation against scripted servers. */
class TelnetOptionsTest {
    private static final int IAC = 255;
    private static final int WILL = 251;
    private static final int WONT = 252;
    private static final int DO = 253;
    private static final int DONT = 254;
    private static final int BINARY = 0;
    private static final int ECHO = 1;
    private static final int SGA = 3;
    private static final int TERMINAL_TYPE = 24;
    private static final int COM_PORT = 44;

    @Test
    void opensByAskingForBinaryBothWaysNoGoAheadsAndTheComPortOption() {
        assertArrayEquals(bytes(IAC, WILL, BINARY, IAC, WILL, SGA, IAC, WILL, COM_PORT,
                IAC, DO, BINARY, IAC, DO, SGA), new TelnetOptions().start());
    }

    static Stream<Arguments> serversAnswers() {
        return Stream.of(
                // What ser2net sends, in its order: its own offers first, then its answers.
                arguments("ser2net's answers",
                        bytes(WILL, SGA, DO, SGA, WILL, ECHO, DONT, ECHO, DO, BINARY, WILL, BINARY,
                                DO, COM_PORT),
                        bytes(IAC, DONT, ECHO), TelnetOptions.Outcome.READY, null),
                arguments("no go-aheads refused: still ready",
                        bytes(DO, BINARY, WILL, BINARY, DO, COM_PORT, DONT, SGA, WONT, SGA),
                        bytes(), TelnetOptions.Outcome.READY, null),
                arguments("an unknown option refused, a repeated agreement not answered",
                        bytes(DO, TERMINAL_TYPE, DO, BINARY, DO, BINARY, WILL, BINARY),
                        bytes(IAC, WONT, TERMINAL_TYPE),
                        TelnetOptions.Outcome.PENDING, null),
                arguments("the COM port option refused",
                        bytes(DO, BINARY, WILL, BINARY, DONT, COM_PORT),
                        bytes(), TelnetOptions.Outcome.REFUSED, "WILL 44"),
                arguments("binary from the server refused",
                        bytes(DO, BINARY, WONT, BINARY, DO, COM_PORT),
                        bytes(), TelnetOptions.Outcome.REFUSED, "DO 0"),
                arguments("binary taken back after it was on",
                        bytes(DO, BINARY, WILL, BINARY, DO, COM_PORT, DONT, BINARY),
                        bytes(IAC, WONT, BINARY), TelnetOptions.Outcome.REFUSED, null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void serversAnswers(String name, byte[] received, byte[] expectedAnswers,
            TelnetOptions.Outcome expected, String refused) {
        final TelnetOptions options = new TelnetOptions();
        assertArrayEquals(expectedAnswers, answersTo(options, received), "answers");
        assertEquals(expected, options.outcome());
        assertEquals(refused, options.refused());
    }

    @Test
    void theServerOffersBinaryAndNoGoAheadsAndAsksForAllThree() {
        assertArrayEquals(bytes(IAC, WILL, BINARY, IAC, WILL, SGA, IAC, DO, BINARY, IAC, DO, SGA,
                IAC, DO, COM_PORT), TelnetOptions.server().start());
    }

    static Stream<Arguments> clientsAnswers() {
        return Stream.of(
                // This library's client, whose requests cross the server's.
                arguments("requests crossing",
                        bytes(WILL, BINARY, WILL, SGA, WILL, COM_PORT, DO, BINARY, DO, SGA),
                        bytes(), TelnetOptions.Outcome.READY),
                arguments("an echo asked for refused, a terminal type offered refused",
                        bytes(DO, ECHO, WILL, TERMINAL_TYPE, DO, BINARY, WILL, BINARY,
                                WILL, COM_PORT),
                        bytes(IAC, WONT, ECHO, IAC, DONT, TERMINAL_TYPE),
                        TelnetOptions.Outcome.READY),
                arguments("no COM port option: a plain Telnet client",
                        bytes(DO, BINARY, WILL, BINARY, WONT, COM_PORT),
                        bytes(), TelnetOptions.Outcome.REFUSED));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void clientsAnswers(String name, byte[] received, byte[] expectedAnswers,
            TelnetOptions.Outcome expected) {
        final TelnetOptions options = TelnetOptions.server();
        assertArrayEquals(expectedAnswers, answersTo(options, received), "answers");
        assertEquals(expected, options.outcome());
    }

    /** Starts the negotiation, then feeds it the peer's verb and option pairs; what it answered. */
    private static byte[] answersTo(TelnetOptions options, byte[] received) {
        options.start();
        final ByteArrayOutputStream answers = new ByteArrayOutputStream();
        for (int i = 0; i < received.length; i += 2) {
            answers.writeBytes(options.received(received[i] & 0xFF, received[i + 1] & 0xFF));
        }
        return answers.toByteArray();
    }
}
