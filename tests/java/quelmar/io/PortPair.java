package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.Serovix.MAXDWORD;
import static quelmar.io.Serovix.NO_PORT;

import java.io.IOException;

/**
 * Both ends of a socat pair, opened through the library: the test plays the far end too. Both
 * start out waiting for first bytes.
 */
final class PortPair implements AutoCloseable {
    static final int READ_WAIT_MILLIS = 5000;

    final SocatPair pty;
    final long near;
    final long far;

    private PortPair(SocatPair pty, long near, long far) {
        this.pty = pty;
        this.near = near;
        this.far = far;
    }

    static PortPair open() throws Exception {
        final SocatPair pty = SocatPair.start();
        long near = NO_PORT;
        long far = NO_PORT;
        try {
            near = Ports.open(pty.a);
            far = Ports.open(pty.b);
            waitForFirstBytes(near);
            waitForFirstBytes(far);
            return new PortPair(pty, near, far);
        } catch (Throwable t) {
            Serovix.closePort(near);
            Serovix.closePort(far);
            pty.close();
            throw t;
        }
    }

    /** Reads return with the first bytes, or with none after READ_WAIT_MILLIS; writes wait. */
    static void waitForFirstBytes(long port) {
        assertTrue(Serovix.setSerialTimeouts(port, MAXDWORD, MAXDWORD, READ_WAIT_MILLIS, 0, 0),
                Ports::lastError);
    }

    /** Sets the same timeouts on both ends. */
    void setTimeouts(int interval, int multiplier, int constant, int writeMultiplier,
            int writeConstant) {
        for (long port : new long[] {near, far}) {
            assertTrue(Serovix.setSerialTimeouts(port, interval, multiplier, constant,
                    writeMultiplier, writeConstant), Ports::lastError);
        }
    }

    /** Closes what is still open (a test may have closed a port itself) and stops socat. */
    @Override
    public void close() throws IOException {
        try {
            Serovix.closePort(near);
            Serovix.closePort(far);
        } finally {
            pty.close();
        }
    }
}
