package quelmar.io;

/**
 * A {@link DataListener} that hands whole frames, in order, to a {@link FrameListener}:
 * {@link Framing#listener}, set with {@link SerialPort#onData} or wherever a DataListener is
 * taken. It cuts what it receives as a {@link FramedReader} does, keeping what is not yet a whole
 * frame.
 *
 * <pre>{@code
 * port.onData(Framing.lines().listener(line -> show(new String(line, US_ASCII))));
 * }</pre>
 *
 * <p><b>Threads.</b> Frames are handed over on the thread that delivers the bytes (the port's
 * listener thread), one at a time. For a silence, a frame ends when no bytes come: it is handed
 * over on the process's one silence clock thread ("serovix silence clock", a daemon started while
 * a frame waits for its gap and ended after a second with none), the gap timed from when its last
 * bytes were received. Meanwhile the port's listener thread waits to deliver more, so a
 * {@link FrameListener#frame} that calls {@code stopListening()} there would wait for ever: stop
 * from another thread.
 *
 * <p><b>What a stop leaves.</b> {@code stopListening()} or {@code close()} ends the deliveries of
 * bytes, not this listener: a frame begun stays held here. Set on a port again, the listener
 * goes on with it, the bytes that come next completing it; {@link #takePartial()} hands it over
 * and forgets it. A silence frame needs no more bytes: it is handed over once its gap has passed,
 * which may be after the stop returned.
 */
public final class FramedListener implements DataListener {
    private static final long NANOS_PER_MILLI = 1_000_000;

    private final Framing framing;
    private final FrameListener frames;
    private final FrameSplitter splitter;
    private final long gapNanos;
    // Silence: when the last bytes came, and whether the clock will look at the gap; guarded by this.
    private long lastBytes;
    private boolean awaitingGap;

    FramedListener(Framing framing, FrameListener frames) {
        this.framing = framing;
        this.frames = frames;
        this.splitter = new FrameSplitter(framing);
        this.gapNanos = framing.kind == Framing.Kind.SILENCE ? framing.gapMillis() * NANOS_PER_MILLI : 0;
    }

    /**
     * Cuts the bytes into frames and hands over each whole one.
     *
     * @param data the bytes received
     */
    @Override
    public synchronized void received(byte[] data) {
        splitter.add(data, 0, data.length);
        if (gapNanos > 0) {
            lastBytes = System.nanoTime();
            if (!awaitingGap) {
                awaitingGap = true;
                SilenceClock.after(gapNanos, this::atGap);
            }
        }
        handOverWholeFrames();
    }

    /**
     * Passes the failure on to {@link FrameListener#failed}; a frame begun stays held.
     *
     * @param failure what failed
     */
    @Override
    public void failed(SerialPortException failure) {
        frames.failed(failure);
    }

    /**
     * The bytes of a frame begun and not yet whole, as they came, which this listener then
     * forgets: what a stop left half-read.
     *
     * @return the bytes, empty when none are held
     */
    public synchronized byte[] takePartial() {
        return splitter.takeHeld();
    }

    /**
     * The framing this listener cuts by.
     *
     * @return the framing
     */
    public Framing framing() {
        return framing;
    }

    /**
     * The bytes received that belonged to no frame handed over, as {@link FramedReader#skipped()}.
     *
     * @return their count so far
     */
    public synchronized long skipped() {
        return splitter.skipped();
    }

    private void handOverWholeFrames() {
        while (true) {
            final byte[] frame;
            try {
                frame = splitter.next();
            } catch (FrameTooLongException tooLong) {
                overlong(tooLong);
                continue;
            }
            if (frame == null) return;
            handOver(frame);
        }
    }

    // On the clock's thread: the frame ends if its gap has passed, else the clock looks again.
    private synchronized void atGap() {
        final long left = lastBytes + gapNanos - System.nanoTime();
        if (left > 0) {
            SilenceClock.after(left, this::atGap);
            return;
        }
        awaitingGap = false;
        final byte[] frame = splitter.endAtSilence();
        if (frame != null) handOver(frame);
    }

    private void handOver(byte[] frame) {
        ListenerCall.tell(() -> frames.frame(frame));
    }

    private void overlong(FrameTooLongException tooLong) {
        ListenerCall.tell(() -> frames.overlong(tooLong));
    }
}
