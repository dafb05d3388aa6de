package quelmar.io;

import java.io.IOException;

/**
 * A port operation that failed, with the platform's error code (Windows' values on every system)
 * and the system's text for it, and the {@link Kind} of failure that programs handle.
 */
public class SerialPortException extends IOException {
    private static final long serialVersionUID = 1;

    /** The failures that programs tell apart. */
    public enum Kind {
        NO_SUCH_PORT("no such port"),
        PORT_BUSY("port busy or no permission"),
        /** The device went away (unplugged); the port stays unusable, close it. */
        DEVICE_GONE("device gone"),
        /** The port was closed, by this thread or another. */
        PORT_CLOSED("port closed"),
        NOT_SUPPORTED("not supported by the device"),
        INVALID_SETTING("setting refused by the port"),
        TIMED_OUT("timed out"),
        FAILED("failed");

        private final String words;

        Kind(String words) {
            this.words = words;
        }

        /** The kind of failure a platform error code tells. */
        public static Kind of(int code) {
            switch (code) {
                case Serovix.ERROR_FILE_NOT_FOUND:
                case Serovix.ERROR_PATH_NOT_FOUND:
                    return NO_SUCH_PORT;
                case Serovix.ERROR_ACCESS_DENIED:
                    return PORT_BUSY;
                case Serovix.ERROR_DEVICE_NOT_CONNECTED:
                case Serovix.ERROR_NOT_READY:
                case Serovix.ERROR_BAD_COMMAND:
                    return DEVICE_GONE;
                case Serovix.ERROR_INVALID_HANDLE:
                    return PORT_CLOSED;
                case Serovix.ERROR_NOT_SUPPORTED:
                    return NOT_SUPPORTED;
                case Serovix.ERROR_INVALID_PARAMETER:
                    return INVALID_SETTING;
                case Serovix.ERROR_SEM_TIMEOUT:
                    return TIMED_OUT;
                default:
                    return FAILED;
            }
        }

        @Override
        public String toString() {
            return words;
        }
    }

    private final Kind kind;
    private final int code;
    private final String systemText;

    /**
     * A failure the platform reported.
     *
     * @param port the port's name, as the user gave it
     * @param code the platform error code, 0 if none
     * @param systemText the system's text for the code, or null; a line end is stripped
     */
    public SerialPortException(String port, Kind kind, int code, String systemText) {
        super(port + ": " + kind + (code == 0 ? ""
                : " (" + code + (systemText == null ? "" : ": " + stripped(systemText)) + ")"));
        this.kind = kind;
        this.code = code;
        this.systemText = stripped(systemText);
    }

    /** A failure with no platform code, such as a network port's, with what caused it if known. */
    public SerialPortException(String port, Kind kind, String detail, Throwable cause) {
        super(port + ": " + kind + (detail == null ? "" : " (" + detail + ")"), cause);
        this.kind = kind;
        this.code = 0;
        this.systemText = null;
    }

    /** The same failure again, for a later call that `first` still explains: same message, kind and code. */
    SerialPortException(SerialPortException first) {
        super(first.getMessage(), first);
        this.kind = first.kind;
        this.code = first.code;
        this.systemText = first.systemText;
    }

    public Kind kind() {
        return kind;
    }

    /** The platform error code, Windows' value on every system; 0 if none. */
    public int code() {
        return code;
    }

    /** The system's text for the code, without its line end; null if there is none. */
    public String systemText() {
        return systemText;
    }

    private static String stripped(String text) {
        if (text == null) return null;
        int end = text.length();
        while (end > 0 && (text.charAt(end - 1) == '\r' || text.charAt(end - 1) == '\n')) --end;
        return text.substring(0, end);
    }
}
