package quelmar.io;

import java.io.IOException;

/**
 * A port operation that failed, with the platform's error code (Windows' values on every system)
 * and the system's text for it, and the {@link Kind} of failure that programs handle.
 */
public class SerialPortException extends IOException {
    private static final long serialVersionUID = 1;

    /**
     * The failures that programs tell apart. {@link #toString()} is the constant's name, such as
     * {@code NO_SUCH_PORT}; {@link #description()} says it in words for messages.
     */
    public enum Kind {
        /** No port of that name: no such device, or a network port's server cannot be reached. */
        NO_SUCH_PORT("no such port"),
        /**
         * The port is open already, by this or another program; or, where the system cannot tell
         * the two apart (Windows), this user may not open it. On Linux a device node that this
         * user may not read and write fails as {@link #NO_PERMISSION} instead, and the message
         * names the processes that hold a busy port where this user may see them.
         */
        PORT_BUSY("port busy or no permission"),
        /**
         * The device node exists but this user may not read and write it, so opening it failed
         * (Linux). The message says what to do: join the group that may read and write it (with
         * the command for it), or, where no group may, get access from its administrator. The
         * {@link SerialPortException#code() code} stays the platform's, 5 (access denied).
         */
        NO_PERMISSION("no permission"),
        /** The device went away (unplugged); the port stays unusable, close it. */
        DEVICE_GONE("device gone"),
        /** The port was closed, by this thread or another. */
        PORT_CLOSED("port closed"),
        /** The device cannot do it, such as the modem lines of a pseudo-terminal. */
        NOT_SUPPORTED("not supported by the device"),
        /** The port refused a setting or timeout, such as 7 data bits on a pseudo-terminal. */
        INVALID_SETTING("setting refused by the port"),
        /** A device or network port did not answer in time. */
        TIMED_OUT("timed out"),
        /**
         * Any other failure, such as a name that is no serial port ("not a serial port: a
         * directory"); the code and the message tell more.
         */
        FAILED("failed");

        private final String words;

        Kind(String words) {
            this.words = words;
        }

        /**
         * The kind of failure a platform error code tells. {@link #NO_PERMISSION} comes from no
         * code: access denied is {@link #PORT_BUSY} until the device node is looked at.
         *
         * @param code a platform error code, Windows' value on every system
         *     ({@code Serovix.ERROR_*})
         * @return the kind; {@link #FAILED} for a code no kind stands for
         */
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

        /**
         * The kind in words, as messages show it.
         *
         * @return the words, such as {@code "no such port"}
         */
        public String description() {
            return words;
        }
    }

    /** @serial the kind of failure */
    private final Kind kind;
    /** @serial the platform error code, 0 if none */
    private final int code;
    /** @serial the system's text for the code without its line end, or null */
    private final String systemText;

    /**
     * A failure the platform reported.
     *
     * <p>The message is the port's name, the kind's {@link Kind#description() description} and
     * the code with its text: {@code "/dev/ttyUSB0: no such port (2: No device or file has the given name.)"}.
     *
     * @param port the port's name, as the user gave it
     * @param kind the kind of failure
     * @param code the platform error code, 0 if none
     * @param systemText the system's text for the code, or null; a line end is stripped
     * @throws NullPointerException if kind is null
     */
    public SerialPortException(String port, Kind kind, int code, String systemText) {
        super(port + ": " + kind.description() + (code == 0 ? ""
                : " (" + code + (systemText == null ? "" : ": " + stripped(systemText)) + ")"));
        this.kind = kind;
        this.code = code;
        this.systemText = stripped(systemText);
    }

    /**
     * A failure with no platform code, such as a network port's, with what caused it if known. The
     * message is the port's name, the kind's {@link Kind#description() description} and the
     * detail in parentheses.
     *
     * @param port the port's name, as the user gave it
     * @param kind the kind of failure
     * @param detail what happened, in words, or null
     * @param cause what caused it, or null
     * @throws NullPointerException if kind is null
     */
    public SerialPortException(String port, Kind kind, String detail, Throwable cause) {
        super(port + ": " + kind.description() + (detail == null ? "" : " (" + detail + ")"), cause);
        this.kind = kind;
        this.code = 0;
        this.systemText = null;
    }

    /**
     * A failure the platform reported, told more closely than its code can: the message is the
     * port's name and the words, without the system's code and text, which the words replace.
     */
    SerialPortException(String port, Kind kind, int code, String systemText, String words) {
        super(port + ": " + words);
        this.kind = kind;
        this.code = code;
        this.systemText = stripped(systemText);
    }

    /** The same failure again, for a later call that `first` still explains: same message, kind and code. */
    SerialPortException(SerialPortException first) {
        super(first.getMessage(), first);
        this.kind = first.kind;
        this.code = first.code;
        this.systemText = first.systemText;
    }

    /** @return the kind of failure, the one thing programs need to handle it */
    public Kind kind() {
        return kind;
    }

    /**
     * The platform error code, Windows' value on every system ({@code Serovix.ERROR_*}).
     *
     * @return the code; 0 if none
     */
    public int code() {
        return code;
    }

    /**
     * The system's text for the code, in the user's language.
     *
     * @return the text without its line end; null if there is none
     */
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
