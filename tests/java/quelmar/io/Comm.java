package quelmar.io;

/** The Windows names of the values that cross the natives unchanged, on every system. */
final class Comm {
    private Comm() {}

    /** INVALID_HANDLE_VALUE: no port. */
    static final long NO_PORT = -1;
    /** A timeout field at its largest value, as Java passes it. */
    static final int MAXDWORD = -1;
    /** setSerialParams: leave this setting as it is. */
    static final int UNCHANGED = -1;
    /** setSerialParams: the switch value that turns all handshaking off; any other leaves it. */
    static final int HANDSHAKE_OFF = 0;
    static final int HANDSHAKE_LEFT_ALONE = 1;

    static final int ERROR_SUCCESS = 0;
    static final int ERROR_INVALID_FUNCTION = 1;
    static final int ERROR_FILE_NOT_FOUND = 2;
    static final int ERROR_PATH_NOT_FOUND = 3;
    static final int ERROR_ACCESS_DENIED = 5;
    static final int ERROR_INVALID_HANDLE = 6;
    static final int ERROR_NOT_SUPPORTED = 50;
    static final int ERROR_INVALID_PARAMETER = 87;
    static final int ERROR_OPERATION_ABORTED = 995;
    static final int ERROR_DEVICE_NOT_CONNECTED = 1167;

    static final int NOPARITY = 0;
    static final int ODDPARITY = 1;
    static final int EVENPARITY = 2;
    static final int ONESTOPBIT = 0;
    static final int ONE5STOPBITS = 1;
    static final int TWOSTOPBITS = 2;

    static final int SETXON = 2;
    static final int SETDTR = 5;
    static final int SETBREAK = 8;
    static final int CLRBREAK = 9;

    static final int PURGE_TXABORT = 0x1;
    static final int PURGE_RXABORT = 0x2;
    static final int PURGE_TXCLEAR = 0x4;
    static final int PURGE_RXCLEAR = 0x8;
}
