package quelmar.io;

import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.LockSupport;

/**
 * The one thread that reads the modem lines of every port with a line listener, every
 * {@link SerialPort#LINE_POLL_MILLIS} ms, and tells their listeners: no native waits for a line to
 * change. One thread for all, because waking costs more than a look at a port's lines. A daemon,
 * started with the first listener and ended when the last one goes.
 */
final class LinePoller {
    private static final long PERIOD_NANOS = TimeUnit.MILLISECONDS.toNanos(SerialPort.LINE_POLL_MILLIS);
    private static final List<WatchedLines> WATCHED = new CopyOnWriteArrayList<WatchedLines>();
    // Guarded by LinePoller.class: the thread that polls, null when none does.
    private static Thread poller;

    private LinePoller() {}

    static synchronized void add(WatchedLines watched) {
        WATCHED.add(watched);
        if (poller != null) return;
        poller = new Thread(LinePoller::pollWhileWatched, "serovix line poller");
        poller.setDaemon(true);
        // It outlives whatever set the first listener: no class loader of theirs is kept.
        poller.setContextClassLoader(null);
        poller.start();
    }

    static void remove(WatchedLines watched) {
        WATCHED.remove(watched);
    }

    private static void pollWhileWatched() {
        long next = System.nanoTime();
        while (anyWatched()) {
            for (WatchedLines watched : WATCHED) {
                if (!watched.look()) WATCHED.remove(watched);
            }
            next += PERIOD_NANOS;
            next = sleepUntil(next);
        }
    }

    /** Ends the thread's turn when nothing is watched, so that the next add starts another. */
    private static synchronized boolean anyWatched() {
        if (!WATCHED.isEmpty()) return true;
        poller = null;
        return false;
    }

    /** Sleeps until `next`, and gives the time the period after it counts from: now, if late. */
    private static long sleepUntil(long next) {
        long left;
        while ((left = next - System.nanoTime()) > 0) {
            LockSupport.parkNanos(left);
            Thread.interrupted();  // nothing of ours interrupts it; it keeps its pace
        }
        return left < -PERIOD_NANOS ? next - left : next;
    }
}
