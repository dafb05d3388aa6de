package quelmar.io;

import java.io.IOException;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.Supplier;

/**
 * The one thread of the process that watches ports come and go, a daemon, running while anyone
 * observes: started with the first observer, ended when the last one leaves. Observers are told
 * the ports each time they may have changed, one after the other, on that thread; the first time,
 * the ports there as they start, on the thread that adds them.
 */
final class PortWatcher {
    /** How often Windows' serial-comm map is read, and sysfs where it cannot be watched. */
    static final long POLL_MILLIS = 1000;
    // How long the last observer's leaving waits for the thread to end.
    private static final long END_WAIT_MILLIS = 2000;
    private static final PortWatcher SYSTEM = new PortWatcher(PortWatcher::systemSource);

    /** What the watcher tells. */
    interface Observer {
        /**
         * The ports now, sorted by name, and the names among them whose device went away and came
         * back since the last time (as another device, maybe).
         */
        void changed(List<SerialPortInfo> ports, Set<String> replaced);
    }

    private final Supplier<PortSource> sources;
    // Held while observers are told, so that an observer that leaves is told nothing afterwards.
    private final Object lock = new Object();
    // Guarded by lock.
    private final List<Observer> observers = new ArrayList<>();
    private PortSource source;
    private Thread thread;
    private List<SerialPortInfo> current = Collections.emptyList();

    /** A watcher of the ports that each source, opened when the first observer comes, watches. */
    PortWatcher(Supplier<PortSource> sources) {
        this.sources = sources;
    }

    /** The process's watcher of its system's ports. */
    static PortWatcher system() {
        return SYSTEM;
    }

    void add(Observer observer) {
        synchronized (lock) {
            if (source == null) start();
            observers.add(observer);
            final List<SerialPortInfo> now = current;
            ListenerCall.tell(() -> observer.changed(now, Collections.<String>emptySet()));
        }
    }

    void remove(Observer observer) {
        final Thread ending;
        synchronized (lock) {
            if (!observers.remove(observer) || !observers.isEmpty()) return;
            source.close();
            source = null;
            ending = thread;
            thread = null;
        }
        if (ending == Thread.currentThread()) return;
        try {
            ending.join(END_WAIT_MILLIS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** See {@link PortMatch#await}. */
    SerialPortInfo await(PortMatch match, long timeoutMillis)
            throws SerialPortException, InterruptedException {
        if (timeoutMillis < 0) throw new IllegalArgumentException("timeout " + timeoutMillis + " ms");
        final CompletableFuture<SerialPortInfo> found = new CompletableFuture<>();
        final Observer observer = (ports, replaced) -> {
            final List<SerialPortInfo> matching = match.in(ports);
            if (!matching.isEmpty()) found.complete(matching.get(0));
        };
        add(observer);
        try {
            return found.get(timeoutMillis, TimeUnit.MILLISECONDS);
        } catch (TimeoutException e) {
            throw new SerialPortException(match.toString(), SerialPortException.Kind.TIMED_OUT,
                    "no matching port within " + timeoutMillis + " ms", null);
        } catch (ExecutionException e) {
            throw new IllegalStateException("nothing completes it exceptionally", e);
        } finally {
            remove(observer);
        }
    }

    // Called holding lock.
    private void start() {
        final PortSource started = sources.get();
        source = started;
        current = started.ports();
        thread = new Thread(() -> watch(started), "serovix port watcher");
        thread.setDaemon(true);
        // It may outlive whatever started it: no class loader of theirs is kept.
        thread.setContextClassLoader(null);
        thread.start();
    }

    private void watch(PortSource mine) {
        while (true) {
            final Set<String> gone;
            try {
                gone = mine.awaitChange();
            } catch (InterruptedException e) {
                continue;  // nothing of ours interrupts it; the source's close ends it
            }
            if (gone == null) return;
            final List<SerialPortInfo> ports = mine.ports();
            final Set<String> replaced = new HashSet<>();
            for (SerialPortInfo port : ports) {
                if (gone.contains(port.name())) replaced.add(port.name());
            }
            synchronized (lock) {
                if (source != mine) return;
                current = ports;
                for (Observer observer : new ArrayList<>(observers)) {
                    ListenerCall.tell(() -> observer.changed(ports, replaced));
                }
            }
        }
    }

    private static PortSource systemSource() {
        final String system = System.getProperty("os.name", "");
        if (system.startsWith("Linux")) {
            try {
                return DevFolderPorts.open(Paths.get("/sys"), Paths.get("/dev"));
            } catch (IOException noWatch) {
                // polled instead
            }
        }
        return new PolledPorts(PortListing::list, POLL_MILLIS);
    }
}
