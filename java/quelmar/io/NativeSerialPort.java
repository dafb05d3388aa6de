package quelmar.io;

import java.util.Arrays;
import java.util.Set;
import java.util.regex.Pattern;

/** A port of this machine, over the natives of {@link Serovix}: the one class that calls them. */
final class NativeSerialPort implements PortDevice {
    // A timeout seen three times in a row is the calling thread's own; see readFailure().
    private static final int CONFIRMATIONS = 3;
    // The most bytes one native call moves: the natives copy the whole range they are given, so a
    // huge range goes in pieces, and a call costs what moves, not what was offered.
    static final int PIECE = 64 * 1024;
    private static final Pattern DRIVE = Pattern.compile("[A-Za-z]:");
    private static final boolean ON_WINDOWS = onWindows();
    // A listener's read where another thread can end it: long, so that an idle listener costs
    // next to nothing. On Windows a port runs one call at a time, so that a purge would wait for
    // the read it should end: there a listener reads a slice at a time.
    private static final int LISTENER_WAIT_MILLIS = ON_WINDOWS ? SerialPort.SLICE_MILLIS : 60_000;

    // The wait of a read or a write whose timeouts this object has not set yet.
    private static final int NOT_SET = -1;

    private final String name;
    private final long handle;
    // Held while the timeouts are set: a read and a write each set their half, and each half is
    // the other's as last set.
    private final Object timeoutsLock = new Object();
    // The waits the port's timeouts were last set for. Each changes only in its own direction's
    // calls, which come one at a time, so that a call whose wait is set already takes no lock.
    private volatile int readWait = NOT_SET;
    private volatile int writeWait = NOT_SET;
    // Set once this object switched handshaking off: nothing can have switched it on since.
    private volatile boolean handshakeOff;

    private NativeSerialPort(String name, long handle) {
        this.name = name;
        this.handle = handle;
    }

    static NativeSerialPort openDevice(String name) throws SerialPortException {
        final long handle = Serovix.openSerialPort(deviceName(name, ON_WINDOWS));
        if (handle == Serovix.NO_PORT) throw DeviceAccess.explained(failure(name, Serovix.getLastError()), name);
        return new NativeSerialPort(name, handle);
    }

    /**
     * The name the system opens. On Windows a name without a folder or a drive (COM3, COM10, a
     * virtual port driver's CNCA0) is a device, which CreateFile opens only as \\.\NAME: bare, it
     * opens COM10 and above not at all, and a file of that name in the working folder where there
     * is one. DOS's "COM3:" is the device COM3. A path (\\.\COM3, C:\port) stays as it is.
     */
    static String deviceName(String name, boolean onWindows) {
        if (!onWindows || name.isEmpty() || name.indexOf('\\') >= 0 || name.indexOf('/') >= 0
                || DRIVE.matcher(name).lookingAt()) {
            return name;
        }
        return "\\\\.\\" + (name.endsWith(":") ? name.substring(0, name.length() - 1) : name);
    }

    private static boolean onWindows() {
        return System.getProperty("os.name", "").startsWith("Windows");
    }

    @Override
    public int readSome(byte[] buffer, int offset, int length, int waitMillis)
            throws SerialPortException {
        applyReadWait(waitMillis);
        final int count = Serovix.readSerial(handle, buffer, offset, Math.min(length, PIECE));
        if (count == PIECE && length > PIECE) return PIECE + readBuffered(buffer, offset + PIECE, length - PIECE);
        if (count > 0) return count;
        final int code = readFailure();
        if (code != Serovix.ERROR_SUCCESS) throw failure(code);
        return 0;
    }

    /**
     * What is buffered beyond the first piece, in pieces that do not wait; stops at the first that
     * comes back short. A failure here leaves the bytes already read to the caller, and shows on
     * the next call, which fails the same way.
     */
    private int readBuffered(byte[] buffer, int offset, int length) throws SerialPortException {
        applyReadWait(0);
        int got = 0;
        int count;
        do {
            count = Serovix.readSerial(handle, buffer, offset + got, Math.min(length - got, PIECE));
            if (count < 0) break;  // no memory for this piece: what came is the caller's
            got += count;
        } while (count == PIECE && got < length);
        return got;
    }

    /**
     * Why the read that just returned nothing failed, or 0 when it timed out. A thread's own code
     * lasts until its next call, while the code cached for the process may be another thread's,
     * and each look clears it: the same code on consecutive looks is ours, unless other threads
     * keep failing with it. So a code seen three times in a row is checked once more by asking the
     * port for its settings, which fails only when the port does.
     */
    private int readFailure() {
        final int code = Serovix.getLastError();
        if (code == Serovix.ERROR_SUCCESS) return code;
        for (int look = 1; look < CONFIRMATIONS; ++look) {
            if (Serovix.getLastError() != code) return Serovix.ERROR_SUCCESS;
        }
        if (Serovix.getSerialParams(handle) != null) return Serovix.ERROR_SUCCESS;
        return Serovix.getLastError();
    }

    @Override
    public int writeSome(byte[] data, int offset, int length, int waitMillis)
            throws SerialPortException {
        // A write timeout of 0 would mean none: the shortest is 1 ms.
        applyWriteWait(Math.max(1, waitMillis));
        final int count = Serovix.writeSerial(handle, data, offset, Math.min(length, PIECE));
        if (count < 0) throw failure(Serovix.getLastError());
        return count;
    }

    private void applyReadWait(int millis) throws SerialPortException {
        if (millis == readWait) return;
        synchronized (timeoutsLock) {
            setTimeouts(millis, writeWait);
            readWait = millis;
        }
    }

    private void applyWriteWait(int millis) throws SerialPortException {
        if (millis == writeWait) return;
        synchronized (timeoutsLock) {
            setTimeouts(readWait, millis);
            writeWait = millis;
        }
    }

    /**
     * Called holding timeoutsLock. A read that waits takes the first bytes within its wait, one
     * that does not takes what is there; a write waits at most its own. A half not set yet gets
     * a stand-in, which its first call replaces before it moves a byte.
     */
    private void setTimeouts(int readMillis, int writeMillis) throws SerialPortException {
        final int read = Math.max(readMillis, 0);
        if (!Serovix.setSerialTimeouts(handle, Serovix.MAXDWORD, read == 0 ? 0 : Serovix.MAXDWORD, read,
                0, Math.max(writeMillis, 0))) {
            throw failure(Serovix.getLastError());
        }
    }

    @Override
    public int listenerWaitMillis() {
        return LISTENER_WAIT_MILLIS;
    }

    /** An aborted read ends with ERROR_OPERATION_ABORTED and nothing, which readSome takes for a timeout. */
    @Override
    public void abortReads() throws SerialPortException {
        if (!ON_WINDOWS) check(Serovix.purgeSerialPort(handle, Serovix.PURGE_RXABORT));
    }

    @Override
    public LineSettings readSettings() throws SerialPortException {
        final int[] settings = Serovix.getSerialParams(handle);
        if (settings == null) throw failure(Serovix.getLastError());
        try {
            return LineSettings.ofReadBack(settings,
                    handshakeOff ? FlowControl.NONE : FlowControl.SYSTEM);
        } catch (IllegalArgumentException e) {
            throw new SerialPortException(name, SerialPortException.Kind.FAILED,
                    "the port reports settings no line has: " + Arrays.toString(settings), e);
        }
    }

    /**
     * Switching handshaking off sets the DTR and RTS modes to "disable", which lowers both lines
     * where they change (on Windows, and in our POSIX layer): done once, after which handshaking
     * is left alone, and so are the lines.
     */
    @Override
    public boolean applySettings(LineSettings settings) throws SerialPortException {
        final boolean switchOff = settings.flowControl() == FlowControl.NONE && !handshakeOff;
        check(Serovix.setSerialParams(handle, settings.baudRate(), settings.dataBits(),
                settings.stopBits().code, settings.parity().code,
                switchOff ? Serovix.HANDSHAKE_OFF : Serovix.HANDSHAKE_LEFT_ALONE));
        if (switchOff) handshakeOff = true;
        return switchOff;
    }

    /**
     * The natives cannot count the bytes waiting: 0, once the port has answered, so that a device
     * gone shows here too rather than as a count that stays 0.
     */
    @Override
    public int bytesAvailable() throws SerialPortException {
        if (Serovix.getSerialParams(handle) == null) throw failure(Serovix.getLastError());
        return 0;
    }

    @Override
    public boolean drainOutput(int waitMillis) throws SerialPortException {
        // FlushFileBuffers waits as long as it takes; closing the port ends it.
        check(Serovix.flushSerial(handle));
        return true;
    }

    @Override
    public void discard(Set<Purge> what) throws SerialPortException {
        int flags = 0;
        for (Purge purge : what) flags |= purge.flag;
        check(Serovix.purgeSerialPort(handle, flags));
    }

    @Override
    public void applyDtr(boolean on) throws SerialPortException {
        check(Serovix.escapeComm(handle, on ? Serovix.SETDTR : Serovix.CLRDTR));
    }

    @Override
    public void applyRts(boolean on) throws SerialPortException {
        check(Serovix.escapeComm(handle, on ? Serovix.SETRTS : Serovix.CLRRTS));
    }

    @Override
    public void applyBreak(boolean on) throws SerialPortException {
        check(Serovix.escapeComm(handle, on ? Serovix.SETBREAK : Serovix.CLRBREAK));
    }

    @Override
    public ModemStatus readModemStatus() throws SerialPortException {
        final int bits = Serovix.getSerialModemStatus(handle);
        if (bits == -1) throw failure(Serovix.getLastError());
        return ModemStatus.ofBits(bits);
    }

    @Override
    public void release() {
        // Nothing is left to do about a failed close: the handle is given up either way.
        Serovix.closePort(handle);
    }

    private void check(boolean done) throws SerialPortException {
        if (!done) throw failure(Serovix.getLastError());
    }

    private SerialPortException failure(int code) {
        return failure(name, code);
    }

    private static SerialPortException failure(String name, int code) {
        return new SerialPortException(name, SerialPortException.Kind.of(code), code,
                Serovix.errorMessage(code));
    }
}
