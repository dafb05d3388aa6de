package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static quelmar.io.Serovix.ERROR_INVALID_PARAMETER;
import static quelmar.io.Serovix.ERROR_SUCCESS;
import static quelmar.io.Serovix.EVENPARITY;
import static quelmar.io.Serovix.HANDSHAKE_LEFT_ALONE;
import static quelmar.io.Serovix.HANDSHAKE_OFF;
import static quelmar.io.Serovix.NOPARITY;
import static quelmar.io.Serovix.ODDPARITY;
import static quelmar.io.Serovix.ONE5STOPBITS;
import static quelmar.io.Serovix.ONESTOPBIT;
import static quelmar.io.Serovix.TWOSTOPBITS;
import static quelmar.io.Serovix.UNCHANGED;

import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Line settings set and read back on a pseudo-terminal, which only has 8 data bits, no parity. */
@ExtendWith(OwnThread.class)
class LineSettingsTest extends OnPortPair {
    private static final int DATA_BITS = 8;
    private static final int NO_HANDSHAKE_FLAGS = 0;
    private static final int[] START =
        {115200, DATA_BITS, ONESTOPBIT, NOPARITY, NO_HANDSHAKE_FLAGS};


    static Stream<Arguments> settingsTheDeviceTakesReadBack() {
        return Stream.of(
                arguments(9600, ONESTOPBIT),
                arguments(115200, TWOSTOPBITS),
                // Not a standard rate: termios has no constant for it.
                arguments(250000, ONESTOPBIT));
    }

    @ParameterizedTest(name = "{0} baud, stop bits {1}")
    @MethodSource
    void settingsTheDeviceTakesReadBack(int baudRate, int stopBits) {
        assertTrue(Serovix.setSerialParams(pair.near, baudRate, DATA_BITS, stopBits, NOPARITY,
                HANDSHAKE_OFF), Ports::lastError);
        assertArrayEquals(new int[] {baudRate, DATA_BITS, stopBits, NOPARITY, NO_HANDSHAKE_FLAGS},
                Serovix.getSerialParams(pair.near));
    }

    static Stream<Arguments> refusedSettingsLeaveThePortAsItWas() {
        return Stream.of(
                arguments("7 data bits", UNCHANGED, 7, UNCHANGED, UNCHANGED),
                arguments("5 data bits", UNCHANGED, 5, UNCHANGED, UNCHANGED),
                arguments("odd parity", UNCHANGED, UNCHANGED, UNCHANGED, ODDPARITY),
                arguments("even parity", UNCHANGED, UNCHANGED, UNCHANGED, EVENPARITY),
                arguments("1.5 stop bits with 8 data bits", UNCHANGED, UNCHANGED, ONE5STOPBITS,
                        UNCHANGED),
                arguments("no such stop bits", UNCHANGED, UNCHANGED, TWOSTOPBITS + 1, UNCHANGED),
                arguments("0 baud", 0, UNCHANGED, UNCHANGED, UNCHANGED));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void refusedSettingsLeaveThePortAsItWas(String name, int baudRate, int dataBits,
            int stopBits, int parity) {
        setStart();
        assertFalse(Serovix.setSerialParams(pair.near, baudRate, dataBits, stopBits, parity,
                HANDSHAKE_LEFT_ALONE));
        Ports.assertLastError(ERROR_INVALID_PARAMETER, name);
        assertArrayEquals(START, Serovix.getSerialParams(pair.near));
    }

    @Test
    void askingForNoChangeSucceedsAndChangesNothing() {
        setStart();
        assertTrue(Serovix.setSerialParams(pair.near, UNCHANGED, UNCHANGED, UNCHANGED, UNCHANGED,
                HANDSHAKE_LEFT_ALONE));
        Ports.assertLastError(ERROR_SUCCESS, "after a call that changed nothing");
        assertArrayEquals(START, Serovix.getSerialParams(pair.near));
    }

    private void setStart() {
        assertTrue(Serovix.setSerialParams(pair.near, START[0], START[1], START[2], START[3],
                HANDSHAKE_OFF), Ports::lastError);
    }
}
