package quelmar.io;

import java.util.List;
import java.util.Set;

/**
 * Where the {@link PortWatcher} learns of the ports: what is there now, and when that may have
 * changed. One thread waits on a source at a time; close() from any thread ends that wait.
 */
interface PortSource {
    /** The ports there now, sorted by name; never an exception. */
    List<SerialPortInfo> ports();

    /**
     * Waits until the ports may have changed.
     *
     * @return the names whose device went away meanwhile, some of which may be back already
     *     (a device unplugged and plugged in again between two looks); null once closed
     * @throws InterruptedException when the waiting thread is interrupted
     */
    Set<String> awaitChange() throws InterruptedException;

    /** Ends the watching, and a wait in progress. */
    void close();
}
