package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static quelmar.io.Serovix.CLRBREAK;
import static quelmar.io.Serovix.ERROR_INVALID_PARAMETER;
import static quelmar.io.Serovix.ERROR_NOT_SUPPORTED;
import static quelmar.io.Serovix.ERROR_SUCCESS;
import static quelmar.io.Serovix.PURGE_RXABORT;
import static quelmar.io.Serovix.PURGE_RXCLEAR;
import static quelmar.io.Serovix.PURGE_TXABORT;
import static quelmar.io.Serovix.PURGE_TXCLEAR;
import static quelmar.io.Serovix.SETBREAK;
import static quelmar.io.Serovix.SETDTR;
import static quelmar.io.Serovix.SETXON;

import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Flush, purge, escape functions and modem lines, on a pseudo-terminal that has no modem lines. */
@ExtendWith(OwnThread.class)
class PortControlTest extends OnPortPair {
    private static final int NO_SUCH_ESCAPE = CLRBREAK + 1;
    private static final int NO_SUCH_PURGE = PURGE_RXCLEAR << 1;


    @Test
    void flushSucceeds() {
        Transfers.send(pair.near, (byte) 1, (byte) 2);
        assertTrue(Serovix.flushSerial(pair.near), Ports::lastError);
        Ports.assertLastError(ERROR_SUCCESS, "after flushSerial");
    }

    static Stream<Arguments> purge() {
        final int all = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
        return Stream.of(
                arguments("RXCLEAR", PURGE_RXCLEAR, true, ERROR_SUCCESS),
                arguments("all four", all, true, ERROR_SUCCESS),
                arguments("no flag", 0, false, ERROR_INVALID_PARAMETER),
                arguments("an unknown flag", NO_SUCH_PURGE, false, ERROR_INVALID_PARAMETER));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void purge(String name, int flags, boolean done, int code) {
        assertEquals(done, Serovix.purgeSerialPort(pair.near, flags));
        Ports.assertLastError(code, name);
    }

    static Stream<Arguments> escapeFunctions() {
        return Stream.of(
                arguments("SETBREAK", SETBREAK, true, ERROR_SUCCESS),
                arguments("CLRBREAK", CLRBREAK, true, ERROR_SUCCESS),
                arguments("SETXON", SETXON, true, ERROR_SUCCESS),
                arguments("SETDTR, without modem lines", SETDTR, false, ERROR_NOT_SUPPORTED),
                arguments("code 0", 0, false, ERROR_INVALID_PARAMETER),
                arguments("the code after the last", NO_SUCH_ESCAPE, false,
                        ERROR_INVALID_PARAMETER));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void escapeFunctions(String name, int code, boolean done, int error) {
        assertEquals(done, Serovix.escapeComm(pair.near, code));
        Ports.assertLastError(error, name);
    }

    @Test
    void modemLinesAreNotSupportedWithoutModemLines() {
        assertFalse(Serovix.setDtrRts(pair.near, true, false));
        Ports.assertLastError(ERROR_NOT_SUPPORTED, "setDtrRts");
        assertEquals(-1, Serovix.getSerialModemStatus(pair.near));
        Ports.assertLastError(ERROR_NOT_SUPPORTED, "getSerialModemStatus");
    }
}
