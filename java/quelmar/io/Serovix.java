package quelmar.io;

/**
 * The native serial-port services, with the Windows values they take and give as named
 * constants. Most programs use {@link SerialPort} instead; this class is the raw layer under it.
 *
 * <p>A port is known by its handle, a {@code long} that {@link #openSerialPort} returns and every
 * other call takes; {@link #NO_PORT} (-1) means no port, and every call refuses it at once with its
 * failure value, without a platform call and without touching the cached error code. Every call is
 * synchronous on the calling thread. When a call returns its failure value, {@link #getLastError}
 * tells why and {@link #errorMessage} gives the system's text for the code. The codes are the
 * Windows ones on every system ({@code ERROR_*} below).
 *
 * <p>Two arrays of five {@code int} cross the natives. The line settings of
 * {@link #getSerialParams}, indexed by {@code SETTING_*}: baud rate, data bits, stop bits
 * ({@code *STOPBIT*}), parity ({@code *PARITY}), handshake flags read back ({@code HANDSHAKE_*}
 * bits). The timeouts of {@link #setSerialTimeouts} and {@link #getSerialTimeouts}, indexed by
 * {@code TIMEOUT_*}: Windows' COMMTIMEOUTS in its order, each an unsigned 32-bit count of
 * milliseconds carried in an {@code int} ({@link #MAXDWORD} is -1).
 */
public final class Serovix {
    static {
        NativeLibrary.load();
    }

    private Serovix() {}

    /** INVALID_HANDLE_VALUE: the handle of no port, what a failed open returns. */
    public static final long NO_PORT = -1;
    /** The largest unsigned 32-bit value, 0xFFFFFFFF, as an {@code int}: a timeout field's special value. */
    public static final int MAXDWORD = -1;
    /** {@link #setSerialParams}: leave this setting as it is. */
    public static final int UNCHANGED = -1;

    // The handshake switch of setSerialParams: the natives can switch handshaking off, never on.
    /** {@link #setSerialParams}: switch all handshaking off (flow control, DTR/RTS handshake, XON/XOFF). */
    public static final int HANDSHAKE_OFF = 0;
    /** {@link #setSerialParams}: leave handshaking as it is; any value but 0 does the same. */
    public static final int HANDSHAKE_LEFT_ALONE = 1;

    // The handshake flags that getSerialParams reads back, summed at SETTING_HANDSHAKE.
    /** XON/XOFF flow control of what the port sends (DCB fOutX). */
    public static final int HANDSHAKE_XON_XOFF_OUTPUT = 8;
    /** XON/XOFF flow control of what the port receives (DCB fInX). */
    public static final int HANDSHAKE_XON_XOFF_INPUT = 4;
    /** RTS raised only while bytes are going out (DCB fRtsControl RTS_CONTROL_TOGGLE). */
    public static final int HANDSHAKE_RTS_TOGGLE = 2;
    /** Received bytes ignored while DSR is low (DCB fDsrSensitivity). */
    public static final int HANDSHAKE_DSR_SENSITIVITY = 1;

    // The indexes of the line settings array.
    /** Index of the baud rate, in bits per second. */
    public static final int SETTING_BAUD_RATE = 0;
    /** Index of the data bits: 5 to 8 where the port takes the value; 0 to 255 as read back. */
    public static final int SETTING_DATA_BITS = 1;
    /** Index of the stop bits: {@link #ONESTOPBIT}, {@link #ONE5STOPBITS} or {@link #TWOSTOPBITS}. */
    public static final int SETTING_STOP_BITS = 2;
    /** Index of the parity: {@link #NOPARITY} to {@link #SPACEPARITY}. */
    public static final int SETTING_PARITY = 3;
    /** Index of the handshake: the sum of the {@code HANDSHAKE_*} flags read back as on. */
    public static final int SETTING_HANDSHAKE = 4;

    // The indexes of the timeouts array, Windows' COMMTIMEOUTS order.
    /** Index of ReadIntervalTimeout: the longest gap between two bytes of a read. */
    public static final int TIMEOUT_READ_INTERVAL = 0;
    /** Index of ReadTotalTimeoutMultiplier: the time a read may take for each byte asked for. */
    public static final int TIMEOUT_READ_TOTAL_MULTIPLIER = 1;
    /** Index of ReadTotalTimeoutConstant: the time a read may take on top. */
    public static final int TIMEOUT_READ_TOTAL_CONSTANT = 2;
    /** Index of WriteTotalTimeoutMultiplier: the time a write may take for each byte. */
    public static final int TIMEOUT_WRITE_TOTAL_MULTIPLIER = 3;
    /** Index of WriteTotalTimeoutConstant: the time a write may take on top. */
    public static final int TIMEOUT_WRITE_TOTAL_CONSTANT = 4;

    // Parity (DCB Parity).
    /** No parity bit. */
    public static final int NOPARITY = 0;
    /** A parity bit that makes the count of ones odd. */
    public static final int ODDPARITY = 1;
    /** A parity bit that makes the count of ones even. */
    public static final int EVENPARITY = 2;
    /** A parity bit that is always 1. */
    public static final int MARKPARITY = 3;
    /** A parity bit that is always 0. */
    public static final int SPACEPARITY = 4;

    // Stop bits (DCB StopBits); one and a half only with 5 data bits.
    /** One stop bit. */
    public static final int ONESTOPBIT = 0;
    /** One and a half stop bits; only with 5 data bits. */
    public static final int ONE5STOPBITS = 1;
    /** Two stop bits; not with 5 data bits. */
    public static final int TWOSTOPBITS = 2;

    // The codes of escapeComm (EscapeCommFunction).
    /** Act as if XOFF had been received: stop sending. */
    public static final int SETXOFF = 1;
    /** Act as if XON had been received: send again. */
    public static final int SETXON = 2;
    /** Raise RTS. */
    public static final int SETRTS = 3;
    /** Lower RTS. */
    public static final int CLRRTS = 4;
    /** Raise DTR. */
    public static final int SETDTR = 5;
    /** Lower DTR. */
    public static final int CLRDTR = 6;
    /** A legacy code that does nothing. */
    public static final int RESETDEV = 7;
    /** Hold the line in the break state; pending bytes are kept. */
    public static final int SETBREAK = 8;
    /** End the break state; sending goes on. */
    public static final int CLRBREAK = 9;

    // The flags of purgeSerialPort (PurgeComm), combined with |.
    /** End the writes pending in other threads; they fail with ERROR_OPERATION_ABORTED. */
    public static final int PURGE_TXABORT = 0x1;
    /** End the reads pending in other threads; they fail with ERROR_OPERATION_ABORTED. */
    public static final int PURGE_RXABORT = 0x2;
    /** Discard what is waiting to be sent; it is never sent. */
    public static final int PURGE_TXCLEAR = 0x4;
    /** Discard what was received and not yet read. */
    public static final int PURGE_RXCLEAR = 0x8;

    // The bits of getSerialModemStatus (GetCommModemStatus).
    /** Clear to send (CTS) is on. */
    public static final int MS_CTS_ON = 0x10;
    /** Data set ready (DSR) is on. */
    public static final int MS_DSR_ON = 0x20;
    /** The ring indicator (RI) is on. */
    public static final int MS_RING_ON = 0x40;
    /** Carrier detect (RLSD, also called DCD or CD). */
    public static final int MS_RLSD_ON = 0x80;

    // The error codes the library gives, Windows' values on every system.
    /** No error. */
    public static final int ERROR_SUCCESS = 0;
    /** The handle is no serial port (comm calls on another kind of device). */
    public static final int ERROR_INVALID_FUNCTION = 1;
    /** No port or device of that name. */
    public static final int ERROR_FILE_NOT_FOUND = 2;
    /** A path whose folder does not exist, or an empty name. */
    public static final int ERROR_PATH_NOT_FOUND = 3;
    /** The process or the system has too many files open. */
    public static final int ERROR_TOO_MANY_OPEN_FILES = 4;
    /** The port is already open (in this process too), or no permission. */
    public static final int ERROR_ACCESS_DENIED = 5;
    /** The handle is closed or was never handed out. */
    public static final int ERROR_INVALID_HANDLE = 6;
    /** The system is out of memory. */
    public static final int ERROR_NOT_ENOUGH_MEMORY = 8;
    /** The device is not ready; Windows' drivers (and Wine) give it after the device went away. */
    public static final int ERROR_NOT_READY = 21;
    /** The device refused the request; common from USB adapters after they were unplugged. */
    public static final int ERROR_BAD_COMMAND = 22;
    /** A device failure, the drivers' catch-all. */
    public static final int ERROR_GEN_FAILURE = 31;
    /** The device cannot do it (the modem lines of a pseudo-terminal). */
    public static final int ERROR_NOT_SUPPORTED = 50;
    /** A setting, timeout, escape code or purge flag the port does not take. */
    public static final int ERROR_INVALID_PARAMETER = 87;
    /** A wait for the device timed out. */
    public static final int ERROR_SEM_TIMEOUT = 121;
    /** The system has no text for a code. */
    public static final int ERROR_MR_MID_NOT_FOUND = 317;
    /** The call was ended by closing or purging the port from another thread. */
    public static final int ERROR_OPERATION_ABORTED = 995;
    /** A hardware failure of the device. */
    public static final int ERROR_IO_DEVICE = 1117;
    /** The device went away (unplugged, or the other end of a pseudo-terminal closed). */
    public static final int ERROR_DEVICE_NOT_CONNECTED = 1167;

    /**
     * Opens a port for exclusive, synchronous reading and writing.
     *
     * @param portName the device name: {@code /dev/ttyUSB0}; on Windows {@code COM1} to
     *     {@code COM9}, or {@code \\.\COMn} for any number; null opens nothing
     * @return the handle, or {@link #NO_PORT} on failure, with the code for {@link #getLastError}:
     *     {@link #ERROR_FILE_NOT_FOUND}, {@link #ERROR_PATH_NOT_FOUND}, {@link #ERROR_ACCESS_DENIED}
     *     (already open, or no permission), {@link #ERROR_INVALID_FUNCTION} (no serial port); a null
     *     name leaves {@link #ERROR_SUCCESS}
     */
    public static native long openSerialPort(String portName);

    /**
     * Closes a port; the handle is invalid afterwards. On Linux, calls blocked on the port in other
     * threads end with {@link #ERROR_OPERATION_ABORTED}; on Windows they are not ended.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @return true when closed; false on failure ({@link #ERROR_INVALID_HANDLE} for a handle
     *     closed already or never handed out)
     */
    public static native boolean closePort(long handle);

    /**
     * The code that explains the calling thread's last failure: its own code while its last native
     * call failed, otherwise the code cached by the last failed call of any thread (0 if none).
     * Each call clears that cache. A code that comes back the same on consecutive calls is the
     * calling thread's own; one that comes back once may be another thread's.
     *
     * @return a Windows error code ({@code ERROR_*}), 0 for none
     */
    public static native int getLastError();

    /**
     * The system's text for an error code, in the user's language, ending in CR LF.
     *
     * @param code a Windows error code ({@code ERROR_*})
     * @return the text, or null for 0 and for a code the system has no text for
     */
    public static native String errorMessage(int code);

    /**
     * Sets the line settings; each value may be {@link #UNCHANGED}. The port is set only when
     * something changed, and keeps its previous settings when the port refuses them.
     *
     * <p>Check the values first: the natives keep only the low byte of stop bits and parity, and
     * take data bits outside 5 to 8 as 8.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @param baudRate bits per second, greater than 0
     * @param dataBits 5 to 8
     * @param stopBits {@link #ONESTOPBIT}, {@link #ONE5STOPBITS} (only with 5 data bits) or
     *     {@link #TWOSTOPBITS} (not with 5 data bits)
     * @param parity {@link #NOPARITY}, {@link #ODDPARITY}, {@link #EVENPARITY},
     *     {@link #MARKPARITY} or {@link #SPACEPARITY}
     * @param handshake {@link #HANDSHAKE_OFF} switches all handshaking off; any other value (such as
     *     {@link #HANDSHAKE_LEFT_ALONE}) leaves it as it is: handshaking cannot be switched on
     * @return true when set; false on failure, with {@link #ERROR_INVALID_PARAMETER} for settings
     *     the port does not take
     */
    public static native boolean setSerialParams(long handle, int baudRate, int dataBits, int stopBits, int parity, int handshake);

    /**
     * Reads the line settings back.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @return a new {@code int[5]} indexed by {@code SETTING_*}: baud rate, data bits (0 to 255),
     *     stop bits (0 to 255), parity (0 to 255), and the sum of the {@code HANDSHAKE_*} flags that
     *     are on (hardware flow control is not among them); null on failure
     */
    public static native int[] getSerialParams(long handle);

    /**
     * Sets the five timeouts, Windows' COMMTIMEOUTS: unsigned milliseconds, {@link #MAXDWORD} as -1.
     * A read waits at most multiplier × count + constant in total and at most the interval between
     * two bytes (0: no such limit); all three 0: until the whole count; interval MAXDWORD with both
     * others 0: returns at once with what is there; interval and multiplier MAXDWORD with a constant
     * between 0 and MAXDWORD: returns with the first bytes, or with none after the constant. A write
     * waits at most its multiplier × count + constant; both 0: until all is taken. A timeout is a
     * success with fewer bytes.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @param readInterval ReadIntervalTimeout
     * @param readTotalMultiplier ReadTotalTimeoutMultiplier
     * @param readTotalConstant ReadTotalTimeoutConstant
     * @param writeTotalMultiplier WriteTotalTimeoutMultiplier
     * @param writeTotalConstant WriteTotalTimeoutConstant
     * @return true when set; false on failure ({@link #ERROR_INVALID_PARAMETER})
     */
    public static native boolean setSerialTimeouts(long handle, int readInterval, int readTotalMultiplier, int readTotalConstant, int writeTotalMultiplier, int writeTotalConstant);

    /**
     * Reads the five timeouts back, exactly as set.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @return a new {@code int[5]} indexed by {@code TIMEOUT_*}; null on failure
     */
    public static native int[] getSerialTimeouts(long handle);

    /**
     * Sets DTR, then RTS; RTS is left alone when DTR could not be set.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @param dtr true to raise DTR, false to lower it
     * @param rts true to raise RTS, false to lower it
     * @return true when both were set; false on failure ({@link #ERROR_NOT_SUPPORTED} without modem
     *     lines, {@link #ERROR_INVALID_PARAMETER} while handshaking drives the line)
     */
    public static native boolean setDtrRts(long handle, boolean dtr, boolean rts);

    /**
     * Runs an escape function.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @param code {@link #SETXOFF} to {@link #CLRBREAK} (1 to 9)
     * @return true when done; false on failure ({@link #ERROR_INVALID_PARAMETER} for another code,
     *     {@link #ERROR_NOT_SUPPORTED} for DTR and RTS without modem lines)
     */
    public static native boolean escapeComm(long handle, int code);

    /**
     * Reads the modem lines.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @return the sum of the {@code MS_*_ON} bits of the lines that are on, or -1 on failure
     *     ({@link #ERROR_NOT_SUPPORTED} without modem lines)
     */
    public static native int getSerialModemStatus(long handle);

    /**
     * Writes {@code data[offset, offset + length)} in one platform write, within the write
     * timeouts; the rest of the array is never read.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @param data the bytes to write
     * @param offset the index of the first byte in the array
     * @param length how many bytes, at most
     * @return the count written, fewer than length when the write timeouts ran out; 0 for a length
     *     of 0 or less, a null or empty array; -1 for an offset below 0 or a range past the end
     *     (those leave the cached code as it was), and -1 on failure
     */
    public static native int writeSerial(long handle, byte[] data, int offset, int length);

    /**
     * Reads into {@code buffer[offset, offset + length)} in one platform read, within the read
     * timeouts; only the bytes received are written into the array.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @param buffer where the bytes read go
     * @param offset the index of the first byte in the array
     * @param length how many bytes, at most
     * @return the count read, from 0 when the read timeouts ran out with nothing; 0 as well on
     *     failure, told from a timeout by {@link #getLastError} giving the same non-zero code on
     *     consecutive calls; 0 for a length of 0 or less, a null or empty array; -1 for an offset
     *     below 0 or a range past the end (those leave the cached code as it was)
     */
    public static native int readSerial(long handle, byte[] buffer, int offset, int length);

    /**
     * Writes one byte within the write timeouts.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @param value the byte
     * @return 1 when written; -1 on failure, and -1 with the code 0 when the write timeouts kept
     *     the byte from going out
     */
    public static native int putSerial(long handle, byte value);

    /**
     * Reads one byte within the read timeouts.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @return the byte, 0 to 255; -1 on failure, and -1 with the code 0 when nothing arrived before
     *     the read timeouts ran out
     */
    public static native int getSerial(long handle);

    /**
     * Waits until everything written has been sent. It obeys flow control, not the write timeouts,
     * so it may wait for ever while the other end holds the flow.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @return true when sent; false on failure
     */
    public static native boolean flushSerial(long handle);

    /**
     * Discards buffered bytes or ends pending calls.
     *
     * @param handle the port, as {@link #openSerialPort} returned it
     * @param flags a non-empty sum of {@code PURGE_*} flags
     * @return true when done; false on failure ({@link #ERROR_INVALID_PARAMETER} for 0 or an
     *     unknown flag)
     */
    public static native boolean purgeSerialPort(long handle, int flags);
}
