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
    private static final Pattern COM_PORT = Pattern.compile("(?i)COM[0-9]+");

    private final String name;
    private final long handle;
    // The timeouts last set on the port; a reader and a writer each set their half.
    private final Object timeoutsLock = new Object();
    private final int[] applied = new int[5];
    // Where a call puts the timeouts it wants, so that one whose timeouts are set already
    // allocates nothing.
    private final int[] wanted = new int[5];
    private boolean appliedKnown;
    // Set once this object switched handshaking off: nothing can have switched it on since.
    private volatile boolean handshakeOff;

    private NativeSerialPort(String name, long handle) {
        this.name = name;
        this.handle = handle;
    }

    static NativeSerialPort openDevice(String name) throws SerialPortException {
        final long handle = Serovix.openSerialPort(deviceName(name, onWindows()));
        if (handle == Serovix.NO_PORT) throw DeviceAccess.explained(failure(name, Serovix.getLastError()), name);
        return new NativeSerialPort(name, handle);
    }

    /** The name the system opens: Windows opens COM10 and above only as \\.\COM10. */
    static String deviceName(String name, boolean onWindows) {
        return onWindows && COM_PORT.matcher(name).matches() ? "\\\\.\\" + name : name;
    }

    private static boolean onWindows() {
        return System.getProperty("os.name", "").startsWith("Windows");
    }

    @Override
    public int readSome(byte[] buffer, int offset, int length, int waitMillis)
            throws SerialPortException {
        if (waitMillis == 0) {
            applyReadTimeouts(Serovix.MAXDWORD, 0, 0);
        } else {
            applyReadTimeouts(Serovix.MAXDWORD, Serovix.MAXDWORD, waitMillis);
        }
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
        applyReadTimeouts(Serovix.MAXDWORD, 0, 0);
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
        applyWriteTimeout(Math.max(1, waitMillis));
        final int count = Serovix.writeSerial(handle, data, offset, Math.min(length, PIECE));
        if (count < 0) throw failure(Serovix.getLastError());
        return count;
    }

    private void applyReadTimeouts(int interval, int multiplier, int constant)
            throws SerialPortException {
        synchronized (timeoutsLock) {
            System.arraycopy(applied, 0, wanted, 0, wanted.length);
            wanted[Serovix.TIMEOUT_READ_INTERVAL] = interval;
            wanted[Serovix.TIMEOUT_READ_TOTAL_MULTIPLIER] = multiplier;
            wanted[Serovix.TIMEOUT_READ_TOTAL_CONSTANT] = constant;
            applyWanted();
        }
    }

    private void applyWriteTimeout(int millis) throws SerialPortException {
        synchronized (timeoutsLock) {
            System.arraycopy(applied, 0, wanted, 0, wanted.length);
            wanted[Serovix.TIMEOUT_WRITE_TOTAL_MULTIPLIER] = 0;
            wanted[Serovix.TIMEOUT_WRITE_TOTAL_CONSTANT] = millis;
            applyWanted();
        }
    }

    // Called holding timeoutsLock, with the timeouts to set in `wanted`.
    private void applyWanted() throws SerialPortException {
        if (appliedKnown && Arrays.equals(applied, wanted)) return;
        if (!Serovix.setSerialTimeouts(handle, wanted[0], wanted[1], wanted[2], wanted[3], wanted[4])) {
            throw failure(Serovix.getLastError());
        }
        System.arraycopy(wanted, 0, applied, 0, applied.length);
        appliedKnown = true;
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
