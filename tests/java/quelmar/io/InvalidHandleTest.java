package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.ERROR_INVALID_HANDLE;
import static quelmar.io.Serovix.HANDSHAKE_LEFT_ALONE;
import static quelmar.io.Serovix.NO_PORT;
import static quelmar.io.Serovix.PURGE_RXCLEAR;
import static quelmar.io.Serovix.SETBREAK;
import static quelmar.io.Serovix.UNCHANGED;

import java.util.Map;
import java.util.function.LongFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/** Handles that are no port: the no-port value, closed ports, values never handed out. */
@ExtendWith(OwnThread.class)
class InvalidHandleTest {

    /** A native that takes a port, with what it returns for the no-port handle and on failure. */
    record PortCall(String name, LongFunction<Object> call, Object refused, Object failed) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<PortCall> everyNativeTakingAPort() {
        final byte[] data = {1, 2, 3, 4};
        return Stream.of(
                new PortCall("closePort", Serovix::closePort, false, false),
                new PortCall("setSerialParams", port -> Serovix.setSerialParams(port,
                        UNCHANGED, UNCHANGED, UNCHANGED, UNCHANGED, HANDSHAKE_LEFT_ALONE),
                        false, false),
                new PortCall("getSerialParams", Serovix::getSerialParams, null, null),
                new PortCall("setSerialTimeouts",
                        port -> Serovix.setSerialTimeouts(port, 0, 0, 0, 0, 0), false, false),
                new PortCall("getSerialTimeouts", Serovix::getSerialTimeouts, null, null),
                new PortCall("setDtrRts", port -> Serovix.setDtrRts(port, true, true),
                        false, false),
                new PortCall("escapeComm", port -> Serovix.escapeComm(port, SETBREAK),
                        false, false),
                new PortCall("getSerialModemStatus", Serovix::getSerialModemStatus, -1, -1),
                new PortCall("writeSerial",
                        port -> Serovix.writeSerial(port, data, 0, data.length), -1, -1),
                // A read that fails reads nothing: 0, told from a timeout by its code.
                new PortCall("readSerial",
                        port -> Serovix.readSerial(port, new byte[4], 0, 4), -1, 0),
                new PortCall("putSerial", port -> Serovix.putSerial(port, (byte) 1), -1, -1),
                new PortCall("getSerial", Serovix::getSerial, -1, -1),
                new PortCall("flushSerial", Serovix::flushSerial, false, false),
                new PortCall("purgeSerialPort",
                        port -> Serovix.purgeSerialPort(port, PURGE_RXCLEAR), false, false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("everyNativeTakingAPort")
    void theNoPortHandleIsRefusedWithoutTouchingTheCachedCode(PortCall call) throws Exception {
        Ports.leaveFileNotFoundCached();
        assertEquals(call.refused(), call.call().apply(NO_PORT));
        Ports.assertFileNotFoundStillCached();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("everyNativeTakingAPort")
    void aClosedPortFailsAndNeverReachesThePortOpenedAfterIt(PortCall call) throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            final long closed = Ports.open(pty.a);
            assertTrue(Serovix.closePort(closed), Ports::lastError);
            final long next = Ports.open(pty.b);

            assertEquals(call.failed(), call.call().apply(closed));
            Ports.assertLastError(ERROR_INVALID_HANDLE, "on the closed handle");
            assertNotNull(Serovix.getSerialTimeouts(next), "the port opened after it still works");
            assertTrue(Serovix.closePort(next), Ports::lastError);
        }
    }

    @ParameterizedTest
    @ValueSource(longs = {0, 2, 12345, 1L << 32})
    void closingAHandleNeverHandedOutTouchesNoFile(long handle) throws Exception {
        final Map<Integer, String> before = OpenFiles.snapshot();
        assertFalse(Serovix.closePort(handle));
        Ports.assertLastError(ERROR_INVALID_HANDLE, "closePort(" + handle + ")");
        final Map<Integer, String> after = OpenFiles.snapshot();
        before.forEach((fd, target) ->
                assertEquals(target, after.get(fd), "descriptor " + fd + " afterwards"));
    }
}
