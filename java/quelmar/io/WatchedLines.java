package quelmar.io;

/**
 * The line listener of one port and the lines it last found; {@link LinePoller} has it look again
 * and again. It refers to the port's device, not to the SerialPort (see {@link DroppedPorts}).
 */
final class WatchedLines {
    private static final ModemStatus.Line[] LINES = ModemStatus.Line.values();
    private final OpenDevice open;
    private final LineListener listener;
    private final OpenDevice.Primitive<ModemStatus> readLines;
    private final OpenDevice.Primitive<Integer> answer;
    // Guarded by this: the lines last found, or null for a device that has none, whose failure
    // alone is told; and whether the listener is done with.
    private ModemStatus last;
    private boolean stopped;

    WatchedLines(OpenDevice open, LineListener listener, ModemStatus first) {
        this.open = open;
        this.listener = listener;
        this.readLines = open.device::readModemStatus;
        this.answer = open.device::bytesAvailable;
        this.last = first;
    }

    /** The lines now, or null for a device without modem lines (a pseudo-terminal). */
    static ModemStatus firstLook(OpenDevice open) throws SerialPortException {
        try {
            return open.call(open.device::readModemStatus);
        } catch (SerialPortException e) {
            if (e.kind() == SerialPortException.Kind.NOT_SUPPORTED) return null;
            throw e;
        }
    }

    /**
     * Reads the lines and tells what changed; false once the listener is done with. A device
     * without modem lines is asked something else it answers until it fails, so that its
     * failure shows.
     */
    synchronized boolean look() {
        if (stopped) return false;
        final ModemStatus now;
        try {
            if (last == null) {
                open.call(answer);
                return true;
            }
            now = open.call(readLines);
        } catch (SerialPortException e) {
            stopped = true;
            open.linesEnded(this);
            if (e.kind() != SerialPortException.Kind.PORT_CLOSED) ListenerCall.tell(() -> listener.failed(e));
            return false;
        }
        final ModemStatus before = last;
        last = now;
        for (ModemStatus.Line line : LINES) {
            if (stopped) break;
            if (before.isOn(line) == now.isOn(line)) continue;
            final LineChange change = new LineChange(line, now);
            ListenerCall.tell(() -> listener.changed(change));
        }
        return true;
    }

    /** Nothing is told once this returns, unless it is called while the listener is being told. */
    synchronized void stop() {
        stopped = true;
        LinePoller.remove(this);
    }
}
