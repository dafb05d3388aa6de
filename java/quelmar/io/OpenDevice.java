package quelmar.io;

import java.util.Arrays;
import java.util.Optional;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.locks.ReentrantLock;

/**
 * A device while a {@link SerialPort} holds it: the gate its calls pass, its close, a
 * listener's thread, and its line listener. Nothing here refers to the SerialPort, so that a port
 * dropped without close() can be collected and its device closed ({@link DroppedPorts}), a
 * listener's too.
 */
final class OpenDevice {
    // How long close() waits for the calls in progress, a slice each, before closing anyway.
    private static final long CLOSE_WAIT_MILLIS = 4L * SerialPort.SLICE_MILLIS;
    private static final int LISTENER_BUFFER = 8192;
    private static final long NANOS_PER_MILLI = 1_000_000;
    // A listener's read that began just after an abort missed it: how soon the next one comes.
    private static final long ABORT_AGAIN_MILLIS = 10;

    /** A call on the device, made while the port is open. */
    interface Primitive<T> {
        T call() throws SerialPortException;
    }

    final String name;
    final PortDevice device;
    // Held for a whole read, so that it has the port's read timeouts to itself; a lock rather than
    // a monitor so that available() can tell a read in progress without waiting for it.
    final ReentrantLock reading = new ReentrantLock();
    private final Object state = new Object();
    // Set under state; a call counts itself in before it looks, and close() sets it before it
    // counts the calls, so that one of the two always sees the other.
    private volatile boolean closed;
    private final AtomicInteger callsInProgress = new AtomicInteger();
    // Guarded by state.
    private boolean released;  // release() has returned
    // The listener set by listen, until its thread ends; set under state.
    private volatile Listening listening;
    // The line listener, until stopped or failed; guarded by state.
    private WatchedLines watchedLines;
    private volatile SerialPortException gone;
    // What the reads took from the device before they were asked: every read takes it first.
    private final ReadAhead ahead = new ReadAhead();
    // The mark of the framed reader that holds the port's reads while it is open, not the reader,
    // which refers to the SerialPort; set under state.
    private volatile Object framedReader;

    OpenDevice(String name, PortDevice device) {
        this.name = name;
        this.device = device;
    }

    boolean isOpen() {
        return !closed;
    }

    boolean isGone() {
        return gone != null;
    }

    <T> T call(Primitive<T> primitive) throws SerialPortException {
        enter();
        try {
            return primitive.call();
        } catch (SerialPortException e) {
            throw failed(e);
        } finally {
            leave();
        }
    }

    // A read and a write are call() spelled out: without a lambda of their own, the device's
    // method is called from a site that sees one kind of device, and inlined.

    int readSome(byte[] buffer, int offset, int length, int waitMillis) throws SerialPortException {
        enter();
        try {
            if (ahead.isEmpty()) return device.readSome(buffer, offset, length, waitMillis);
            return readAheadFirst(buffer, offset, length);
        } catch (SerialPortException e) {
            throw failed(e);
        } finally {
            leave();
        }
    }

    // The bytes read ahead, then what the device has at once; a failure then shows next time.
    private int readAheadFirst(byte[] buffer, int offset, int length) {
        final int taken = ahead.take(buffer, offset, length);
        if (taken == length) return taken;
        try {
            return taken + device.readSome(buffer, offset + taken, length - taken, 0);
        } catch (SerialPortException e) {
            failed(e);
            return taken;
        }
    }

    /**
     * See {@link SerialPort#available()}: what was read ahead, or else what a read without
     * waiting brings, which the next reads take first. While a listener or a framed reader
     * holds the reads, only what was read ahead.
     */
    int available() throws SerialPortException {
        enter();
        try {
            // A read in progress on another thread takes what comes: nothing is there for this one.
            if (ahead.isEmpty() && !readsHeldElsewhere() && reading.tryLock()) {
                try {
                    ahead.lookAhead(device);
                } finally {
                    reading.unlock();
                }
            }
            return ahead.size() + device.bytesAvailable();
        } catch (SerialPortException e) {
            throw failed(e);
        } finally {
            leave();
        }
    }

    /** Forgets what was read ahead: part of a purge of the input. */
    void discardReadAhead() {
        ahead.clear();
    }

    int writeSome(byte[] data, int offset, int length, int waitMillis) throws SerialPortException {
        enter();
        try {
            return device.writeSome(data, offset, length, waitMillis);
        } catch (SerialPortException e) {
            throw failed(e);
        } finally {
            leave();
        }
    }

    private SerialPortException failed(SerialPortException e) {
        if (e.kind() == SerialPortException.Kind.DEVICE_GONE) gone = e;
        // A call that close() ended, where the system ends calls at close.
        return isOpen() ? e : closedException();
    }

    private void enter() throws SerialPortException {
        callsInProgress.incrementAndGet();
        final SerialPortException failure = gone;
        if (closed || failure != null) {
            leave();
            throw closed ? closedException() : new SerialPortException(failure);
        }
    }

    private void leave() {
        // Only a close waits for the count to fall to 0, and it sets closed first.
        if (callsInProgress.decrementAndGet() == 0 && closed) {
            synchronized (state) {
                state.notifyAll();
            }
        }
    }

    SerialPortException closedException() {
        return new SerialPortException(name, SerialPortException.Kind.PORT_CLOSED, 0, null);
    }

    /** See {@link SerialPort#close()}. */
    void close() {
        stopWatchingLines();
        final Listening current;
        synchronized (state) {
            if (closed) {
                awaitReleased();
                return;
            }
            closed = true;
            awaitCallsInProgress();
            current = listening;
        }
        try {
            device.release();
        } finally {
            synchronized (state) {
                released = true;
                state.notifyAll();
            }
        }
        if (current != null && current.thread != Thread.currentThread()) {
            try {
                current.thread.join(CLOSE_WAIT_MILLIS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    // Called holding state.
    private void awaitCallsInProgress() {
        final long deadline = System.nanoTime() + CLOSE_WAIT_MILLIS * NANOS_PER_MILLI;
        boolean interrupted = false;
        long left;
        while (callsInProgress.get() > 0 && (left = deadline - System.nanoTime()) > 0) {
            // A listener's read may wait long where it can be ended: ended, as by stopListening().
            if (listening != null) abortListenersRead();
            try {
                state.wait(Math.max(1, Math.min(left / NANOS_PER_MILLI, ABORT_AGAIN_MILLIS)));
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
    }

    // Called holding state, by a close() that came second.
    private void awaitReleased() {
        boolean interrupted = false;
        while (!released) {
            try {
                state.wait();
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
    }

    // ---- the listener ----

    /** See {@link SerialPort#onData}. */
    void listen(DataListener listener) throws SerialPortException {
        synchronized (state) {
            if (closed) throw new IllegalStateException(name + ": port closed");
            checkNotGone();
            if (listening != null) throw new IllegalStateException(name + ": a listener is set already");
            if (framedReader != null) throw new IllegalStateException(name + ": a framed reader is open");
            final Listening started = new Listening(listener);
            listening = started;
            started.thread.start();
        }
    }

    private void checkNotGone() throws SerialPortException {
        final SerialPortException failure = gone;
        if (failure != null) throw new SerialPortException(failure);
    }

    /** See {@link SerialPort#onLineChange}. */
    Optional<ModemStatus> watchLines(LineListener listener) throws SerialPortException {
        if (closed) throw new IllegalStateException(name + ": port closed");
        final ModemStatus first = WatchedLines.firstLook(this);
        final WatchedLines watched = new WatchedLines(this, listener, first);
        synchronized (state) {
            if (closed) throw new IllegalStateException(name + ": port closed");
            if (watchedLines != null) {
                throw new IllegalStateException(name + ": a line listener is set already");
            }
            watchedLines = watched;
        }
        LinePoller.add(watched);
        return Optional.ofNullable(first);
    }

    /** See {@link SerialPort#stopListeningToLines()}. */
    void stopWatchingLines() {
        final WatchedLines current;
        synchronized (state) {
            current = watchedLines;
            watchedLines = null;
        }
        if (current != null) current.stop();
    }

    /** The line listener failed, or found the port closed: another may be set. */
    void linesEnded(WatchedLines ended) {
        synchronized (state) {
            if (watchedLines == ended) watchedLines = null;
        }
    }

    /** See {@link SerialPort#stopListening()}. */
    void stopListening() {
        final Listening current = listening;
        if (current == null) return;
        current.stopped = true;
        if (current.thread == Thread.currentThread()) return;
        try {
            do {
                try {
                    call(() -> {
                        device.abortReads();
                        return null;
                    });
                } catch (SerialPortException closedOrGone) {
                    // the read ends with the port, and the thread with it
                }
                current.thread.join(ABORT_AGAIN_MILLIS);
            } while (current.thread.isAlive());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    // Called holding state, by close() before it gives the device back. A read that fails to
    // abort ends when its wait does, or when the device is given back.
    private void abortListenersRead() {
        try {
            device.abortReads();
        } catch (SerialPortException e) {
            // it ends on its own
        }
    }

    /** Whether a listener is set and the calling thread is not its own. */
    boolean listenedElsewhere() {
        final Listening current = listening;
        return current != null && current.thread != Thread.currentThread();
    }

    /**
     * Whether the port's own reads are refused here: a listener is set and this is not its
     * thread, or a framed reader is open.
     */
    boolean readsHeldElsewhere() {
        return listenedElsewhere() || framedReader != null;
    }

    /**
     * The reads become those of the framed reader that this object marks, until
     * {@link #releaseReads}.
     */
    void holdReads(Object reader) {
        synchronized (state) {
            if (closed) throw new IllegalStateException(name + ": port closed");
            if (listening != null) throw new IllegalStateException(name + ": a listener is set (onData)");
            if (framedReader != null) throw new IllegalStateException(name + ": a framed reader is open already");
            framedReader = reader;
        }
    }

    /** The framed reader gives the reads back, and the bytes it held, to be read first. */
    void releaseReads(Object reader, byte[] held) {
        synchronized (state) {
            if (framedReader != reader) return;
            ahead.unread(held);
            framedReader = null;
        }
    }

    boolean framedReaderOpen() {
        return framedReader != null;
    }

    /**
     * A listener and its thread, which reads until stopped or failed, each read waiting as long
     * as the device allows ({@link PortDevice#listenerWaitMillis}).
     */
    private final class Listening implements Runnable {
        final DataListener listener;
        final Thread thread;
        volatile boolean stopped;

        Listening(DataListener listener) {
            this.listener = listener;
            this.thread = new Thread(this, "serovix listener " + name);
            thread.setDaemon(true);
        }

        @Override
        public void run() {
            try {
                deliverUntilStopped();
            } finally {
                synchronized (state) {
                    if (listening == this) listening = null;
                }
            }
        }

        private void deliverUntilStopped() {
            final byte[] buffer = new byte[LISTENER_BUFFER];
            while (!stopped) {
                final int count;
                try {
                    count = readOneSlice(buffer);
                } catch (SerialPortException e) {
                    if (e.kind() != SerialPortException.Kind.PORT_CLOSED) {
                        ListenerCall.tell(() -> listener.failed(e));
                    }
                    return;
                }
                if (count > 0) {
                    final byte[] data = Arrays.copyOf(buffer, count);
                    ListenerCall.tell(() -> listener.received(data));
                }
            }
        }

        private int readOneSlice(byte[] buffer) throws SerialPortException {
            reading.lock();
            try {
                return readSome(buffer, 0, buffer.length, device.listenerWaitMillis());
            } finally {
                reading.unlock();
            }
        }
    }
}
