package quelmar.io;

import java.util.Set;
import java.util.function.Supplier;

/**
 * A kind of port whose primitives move every byte at once and touch nothing: what SerialPort
 * and its streams cost on their own, and what its line listeners' polling adds, without a native
 * call or a device. In the library's package,
 * as every kind of port is, for the benchmark alone.
 */
public final class IdlePort implements PortDevice {
    private static final ModemStatus ALL_OFF = new ModemStatus(false, false, false, false);
    private final Supplier<ModemStatus> lines;

    private IdlePort(Supplier<ModemStatus> lines) {
        this.lines = lines;
    }

    /**
     * A SerialPort over an idle port.
     *
     * @return the port, named "idle"
     */
    public static SerialPort open() {
        return openWithLines(() -> ALL_OFF);
    }

    /**
     * A SerialPort over an idle port whose modem lines are what `lines` gives when they are read.
     *
     * @param lines the lines, which the caller changes
     * @return the port, named "idle"
     */
    public static SerialPort openWithLines(Supplier<ModemStatus> lines) {
        return new SerialPort("idle", new IdlePort(lines));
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
        return lines.get();
    }

    @Override
    public void release() {}
}
