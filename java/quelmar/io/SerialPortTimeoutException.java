package quelmar.io;

import java.io.InterruptedIOException;

/**
 * A stream read or write the port's timeouts ended, where the stream contract leaves no other way
 * to say so. {@link #bytesTransferred} tells how many bytes of a write went out first.
 */
public class SerialPortTimeoutException extends InterruptedIOException {
    private static final long serialVersionUID = 1;

    /**
     * A read or write the timeouts ended.
     *
     * @param message what timed out, for people
     * @param bytesTransferred how many bytes went through before the timeout, 0 or more
     */
    public SerialPortTimeoutException(String message, int bytesTransferred) {
        super(message);
        this.bytesTransferred = bytesTransferred;
    }

    /**
     * A stream read under timeouts that do not wait, which found nothing: a program that polls
     * meets one on every call, so it carries no stack trace.
     */
    static final class NothingThere extends SerialPortTimeoutException {
        private static final long serialVersionUID = 1;

        NothingThere(String message) {
            super(message, 0);
        }

        @Override
        public synchronized Throwable fillInStackTrace() {
            return this;
        }
    }
}
