package quelmar.io;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;

/** Tests that each run on a fresh socat pair, both ends opened as SerialPort objects. */
abstract class OnSerialPortPair {
    SocatPair pty;
    SerialPort near;
    SerialPort far;

    @BeforeEach
    void openPorts() throws Exception {
        pty = SocatPair.start();
        try {
            near = SerialPort.open(pty.a);
            far = SerialPort.open(pty.b);
        } catch (Throwable t) {
            closePorts();
            throw t;
        }
    }

    @AfterEach
    void closePorts() throws Exception {
        try {
            if (near != null) near.close();
            if (far != null) far.close();
        } finally {
            pty.close();
        }
    }
}
