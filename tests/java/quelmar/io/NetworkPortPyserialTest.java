package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.provider.Arguments;

/**
 * The network port's checks against pyserial's server side, which answers the line settings but
 * leaves the inbound flow control unanswered, as RFC 2217 allows.
 */
class NetworkPortPyserialTest extends NetworkPortTest {
    @Override
    PortServer startServer(Path folder, String device) throws Exception {
        return PyserialServer.serve(folder, device);
    }

    /** Unanswered one way, the flow control is not known: the system's. */
    @Override
    FlowControl flowControlReadBack() {
        return FlowControl.SYSTEM;
    }

    @Override
    boolean linesLoopBack() {
        return true;
    }

    /** pyserial sets the pty itself, which takes only 8 data bits without parity. */
    static Stream<Arguments> settingsReachTheDevice() {
        return Stream.of(
                arguments("9600 8N1", "9600 8N1"),
                arguments("57600 8N2", "57600 8N2"),
                arguments("250000 8N1", "250000 8N1"));
    }

    @Test
    void settingsThePtyRefusesAreInvalidAndThePreviousStay() throws Exception {
        network.configure(LineSettings.parse("38400 8N1"));
        final SerialPortException e = assertThrows(SerialPortException.class,
                () -> network.configure(LineSettings.parse("19200 7E1")));
        assertEquals(SerialPortException.Kind.INVALID_SETTING, e.kind(), e.getMessage());
        assertEquals("38400 8N1", network.settings().toString());
    }
}
