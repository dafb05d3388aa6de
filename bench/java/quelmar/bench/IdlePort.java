package quelmar.bench;

import java.util.Set;
import quelmar.io.LineSettings;
import quelmar.io.ModemStatus;
import quelmar.io.Purge;
import quelmar.io.SerialPort;

/**
 * A kind of port whose primitives move every byte at once and touch nothing: what SerialPort
 * and its streams cost on their own, without a native call or a device.
 */
final class IdlePort extends SerialPort {
    IdlePort() {
        super("idle");
    }

    @Override
    protected int readSome(byte[] buffer, int offset, int length, int waitMillis) {
        return length;
    }

    @Override
    protected int writeSome(byte[] data, int offset, int length, int waitMillis) {
        return length;
    }

    @Override
    protected LineSettings readSettings() {
        return LineSettings.parse("9600 8N1");
    }

    @Override
    protected void applySettings(LineSettings settings) {}

    @Override
    protected int bytesAvailable() {
        return 0;
    }

    @Override
    protected void drainOutput() {}

    @Override
    protected void discard(Set<Purge> what) {}

    @Override
    protected void applyDtr(boolean on) {}

    @Override
    protected void applyRts(boolean on) {}

    @Override
    protected void applyBreak(boolean on) {}

    @Override
    protected ModemStatus readModemStatus() {
        return new ModemStatus(false, false, false, false);
    }

    @Override
    protected void release() {}
}
