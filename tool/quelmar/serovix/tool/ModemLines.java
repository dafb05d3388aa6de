package quelmar.serovix.tool;

import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;

/** The modem lines a port reads, in words, or why they cannot be read: a pseudo-terminal has none. */
final class ModemLines {
    private ModemLines() {}

    /** "CTS on, DSR off, RI off, CD on", or "cannot be read: ..."; a port gone or closed throws. */
    static String of(SerialPort port) throws SerialPortException {
        try {
            return port.modemStatus().toString();
        } catch (SerialPortException e) {
            if (e.kind() == SerialPortException.Kind.DEVICE_GONE
                    || e.kind() == SerialPortException.Kind.PORT_CLOSED) {
                throw e;
            }
            return "cannot be read: " + ControlCharacters.escape(e.getMessage());
        }
    }
}
