package quelmar.io;

/**
 * The native serial-port services. A port is known by its handle, a {@code long} that
 * {@link #openSerialPort} returns and every other call takes; -1 means no port. When a call
 * returns its failure value, {@link #getLastError} tells why and {@link #errorMessage} gives the
 * system's text for the code.
 */
public final class Serovix {
    static {
        NativeLibrary.load();
    }

    private Serovix() {}

    public static native long openSerialPort(String portName);
    public static native boolean closePort(long handle);
    public static native int getLastError();
    public static native String errorMessage(int code);
    public static native boolean setSerialParams(long handle, int baudRate, int dataBits, int stopBits, int parity, int handshake);
    public static native int[] getSerialParams(long handle);
    public static native boolean setSerialTimeouts(long handle, int readInterval, int readTotalMultiplier, int readTotalConstant, int writeTotalMultiplier, int writeTotalConstant);
    public static native int[] getSerialTimeouts(long handle);
    public static native boolean setDtrRts(long handle, boolean dtr, boolean rts);
    public static native boolean escapeComm(long handle, int code);
    public static native int getSerialModemStatus(long handle);
    public static native int writeSerial(long handle, byte[] data, int offset, int length);
    public static native int readSerial(long handle, byte[] buffer, int offset, int length);
    public static native int putSerial(long handle, byte value);
    public static native int getSerial(long handle);
    public static native boolean flushSerial(long handle);
    public static native boolean purgeSerialPort(long handle, int flags);
}
