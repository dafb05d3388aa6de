package quelmar.io;

import java.util.Set;

/**
 * A kind of port whose primitives move every byte at once and touch nothing: what SerialPort
 * and its streams cost on their own, without a native call or a device. In the library's package,
 * as every kind of port is, for the benchmark alone.
 */
public final class IdlePort implements PortDevice {
    private IdlePort() {}

    /**
     * A SerialPort over an idle port.
     *
     * @return the port, named "idle"
     */
    public static SerialPort open() {
        return new SerialPort("idle", new IdlePort());
    }

    @Override
    public int readSome(byte[] buffer, int offset, int length, int waitMillis) {
        return length;
    }

    @Override
    public int writeSome(byte[] data, int offset, int length, int waitMillis) {
        return length;
    }

    @Override
    public LineSettings readSettings() {
        return LineSettings.parse("9600 8N1");
    }

    @Override
    public boolean applySettings(LineSettings settings) {
        return false;
    }

    @Override
    public int bytesAvailable() {
        return 0;
    }

    @Override
    public boolean drainOutput(int waitMillis) {
        return true;
    }

    @Override
    public void discard(Set<Purge> what) {}

    @Override
    public void applyDtr(boolean on) {}

    @Override
    public void applyRts(boolean on) {}

    @Override
    public void applyBreak(boolean on) {}

    @Override
    public ModemStatus readModemStatus() {
        return new ModemStatus(false, false, false, false);
    }

    @Override
    public void release() {}
}
