package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.ERROR_DEVICE_NOT_CONNECTED;

import java.time.Duration;
import java.util.function.LongFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** The device goes away under an open port, as an unplugged adapter does. */
@ExtendWith(OwnThread.class)
class HangUpTest extends OnPortPair {
    // The reads would wait this long for bytes; a gone device must end them at once.
    private static final int READ_WAIT_MILLIS = 10_000;
    private static final Duration PROMPTLY = Duration.ofSeconds(3);

    @BeforeEach
    void hangUp() throws Exception {
        pair.setTimeouts(0, 0, READ_WAIT_MILLIS, 0, 0);
        pair.pty.hangUp();
    }

    /** A transfer native with the value it returns on failure. */
    record Transfer(String name, LongFunction<Object> call, Object failed) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Transfer> transfersFailPromptlyAndThePortStillCloses() {
        final byte[] data = new byte[64];
        return Stream.of(
                new Transfer("readSerial", port -> Serovix.readSerial(port, data, 0, 64), 0),
                new Transfer("getSerial", Serovix::getSerial, -1),
                new Transfer("writeSerial", port -> Serovix.writeSerial(port, data, 0, 64), -1),
                new Transfer("putSerial", port -> Serovix.putSerial(port, (byte) 1), -1));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void transfersFailPromptlyAndThePortStillCloses(Transfer transfer) {
        final long start = System.nanoTime();
        assertEquals(transfer.failed(), transfer.call().apply(pair.near));
        final Duration took = Duration.ofNanos(System.nanoTime() - start);
        Ports.assertLastError(ERROR_DEVICE_NOT_CONNECTED, transfer.name());
        assertTrue(took.compareTo(PROMPTLY) < 0, () -> "failed only after " + took);
        assertTrue(Serovix.closePort(pair.near), Ports::lastError);
    }
}
