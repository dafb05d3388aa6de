package quelmar.io;

import java.io.InterruptedIOException;

/**
 * A stream read or write the port's timeouts ended, where the stream contract leaves no other way
 * to say so. {@link #bytesTransferred} tells how many bytes of a write went out first.
 */
public class SerialPortTimeoutException extends InterruptedIOException {
    private static final long serialVersionUID = 1;

    public SerialPortTimeoutException(String message, int bytesTransferred) {
        super(message);
        this.bytesTransferred = bytesTransferred;
    }
}
