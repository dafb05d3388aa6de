package quelmar.io;

import java.util.List;
import java.util.Optional;
import java.util.Set;
import java.util.concurrent.LinkedBlockingQueue;

/** A source of ports whose changes a test makes, one by one, as a system would tell them. */
final class ScriptedPorts implements PortSource {
    private final LinkedBlockingQueue<Optional<Set<String>>> changes = new LinkedBlockingQueue<>();
    private volatile List<SerialPortInfo> ports;

    ScriptedPorts(List<SerialPortInfo> ports) {
        this.ports = ports;
    }

    /** The ports become `now`; `gone` names those whose device went away meanwhile. */
    void change(List<SerialPortInfo> now, String... gone) {
        ports = now;
        changes.add(Optional.of(Set.of(gone)));
    }

    @Override
    public List<SerialPortInfo> ports() {
        return ports;
    }

    @Override
    public Set<String> awaitChange() throws InterruptedException {
        return changes.take().orElse(null);
    }

    @Override
    public void close() {
        changes.add(Optional.<Set<String>>empty());
    }
}
