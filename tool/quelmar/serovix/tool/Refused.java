package quelmar.serovix.tool;

import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;

/**
 * A request the port turned down, named by what was asked, so that the user sees which value:
 * "/dev/ttyUSB0: refused 7E1 at 921600: setting refused by the port (87: ...)". The port's kind
 * and code are kept.
 */
final class Refused extends SerialPortException {
    private static final long serialVersionUID = 1;

    private final String message;

    private Refused(String port, String asked, SerialPortException refusal) {
        super(port, refusal.kind(), refusal.code(), refusal.systemText());
        initCause(refusal);
        final String prefix = port + ": ";
        final String said = refusal.getMessage();
        this.message = prefix + "refused " + asked + ": "
                + (said.startsWith(prefix) ? said.substring(prefix.length()) : said);
    }

    interface Request {
        void run() throws SerialPortException;
    }

    /** Runs the request; a setting or a line the port cannot take comes back named `asked`. */
    static void unless(SerialPort port, String asked, Request request) throws SerialPortException {
        try {
            request.run();
        } catch (SerialPortException e) {
            if (e.kind() != Kind.INVALID_SETTING && e.kind() != Kind.NOT_SUPPORTED) throw e;
            throw new Refused(port.name(), asked, e);
        }
    }

    @Override
    public String getMessage() {
        return message;
    }
}
