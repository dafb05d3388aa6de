package quelmar.io;

import java.util.Set;

/**
 * What a {@link SerialPort} drives: one kind of port, such as a device of this machine over the
 * natives or a port served over the network. The SerialPort calls it with its arguments checked,
 * only while it is open, never after {@link #release}; one read and one write at a time, the
 * other calls from any thread.
 */
interface PortDevice {
    /**
     * Waits at most {@code waitMillis} (0: does not wait) for at least one byte, and returns what
     * is there, up to length; 0 when nothing came. Length is at least 1.
     */
    int readSome(byte[] buffer, int offset, int length, int waitMillis) throws SerialPortException;

    /**
     * Writes what can go within {@code waitMillis} (0: what goes at once) and returns the count
     * taken. Length is at least 1.
     */
    int writeSome(byte[] data, int offset, int length, int waitMillis) throws SerialPortException;

    /**
     * How long one read of a listener may wait, in ms: as long as it likes where
     * {@link #abortReads} ends a read in progress from another thread; otherwise one slice.
     */
    default int listenerWaitMillis() {
        return SerialPort.SLICE_MILLIS;
    }

    /**
     * Ends the reads in progress, and those about to begin, as though their wait had run out;
     * does nothing where the kind of port cannot.
     */
    default void abortReads() throws SerialPortException {}

    LineSettings readSettings() throws SerialPortException;

    /**
     * Applies line settings, all or none.
     *
     * @return true when applying them may have lowered DTR and RTS, which the SerialPort then
     *     sets again as the user last set them
     */
    boolean applySettings(LineSettings settings) throws SerialPortException;

    /** The bytes that can be read without waiting; 0 where the kind of port cannot know. */
    int bytesAvailable() throws SerialPortException;

    /**
     * Waits at most {@code waitMillis} for what was written to be sent, so that a close ends a
     * drain within one slice; a kind of port that cannot wait a while waits until it is sent.
     *
     * @return true once everything written has been sent
     */
    boolean drainOutput(int waitMillis) throws SerialPortException;

    /** @param what not empty */
    void discard(Set<Purge> what) throws SerialPortException;

    void applyDtr(boolean on) throws SerialPortException;

    void applyRts(boolean on) throws SerialPortException;

    void applyBreak(boolean on) throws SerialPortException;

    ModemStatus readModemStatus() throws SerialPortException;

    /**
     * Gives the device back; called once, when the calls in progress have ended. A call that
     * outlasts a few slices (a drain that flow control holds up) is not waited for: release must
     * then end it, or let it fail, without touching a device given back.
     */
    void release();
}
