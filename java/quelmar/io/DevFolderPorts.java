package quelmar.io;

import static java.nio.file.StandardWatchEventKinds.ENTRY_CREATE;
import static java.nio.file.StandardWatchEventKinds.ENTRY_DELETE;

import java.io.IOException;
import java.nio.file.ClosedWatchServiceException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.WatchEvent;
import java.nio.file.WatchKey;
import java.nio.file.WatchService;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * The ports of a Linux machine as its device nodes come and go: an inotify watch (the JDK's
 * {@link WatchService} on Linux) of /dev, which the kernel's devtmpfs changes the moment a tty is
 * registered or removed, and of /dev/serial/by-id, where udev adds its names a moment later.
 * Sysfs is read only after such a change. A port counts as there while its device node is: the
 * kernel removes the node before the tty leaves sysfs, so the node is what tells it gone.
 */
final class DevFolderPorts implements PortSource {
    private final Path sys;
    private final Path dev;
    private final WatchService watch;
    // Watched where they exist; /dev/serial and its by-id folder come with the first USB adapter.
    private final List<Path> folders;

    private DevFolderPorts(Path sys, Path dev, WatchService watch) {
        this.sys = sys;
        this.dev = dev;
        this.watch = watch;
        this.folders = Arrays.asList(dev, dev.resolve("serial"), dev.resolve("serial").resolve("by-id"));
    }

    /**
     * Watches the device nodes in dev of the system whose sysfs is at sys; fails where dev
     * cannot be watched (no such folder, or no inotify instance or watch left for this user).
     */
    static DevFolderPorts open(Path sys, Path dev) throws IOException {
        final WatchService watch = dev.getFileSystem().newWatchService();
        try {
            dev.register(watch, ENTRY_CREATE, ENTRY_DELETE);
        } catch (IOException e) {
            watch.close();
            throw e;
        }
        final DevFolderPorts ports = new DevFolderPorts(sys, dev, watch);
        ports.watchFolders();
        return ports;
    }

    @Override
    public List<SerialPortInfo> ports() {
        final List<SerialPortInfo> there = new ArrayList<>();
        for (SerialPortInfo port : SysfsPorts.scan(sys, dev)) {
            if (Files.exists(Paths.get(port.name()), LinkOption.NOFOLLOW_LINKS)) there.add(port);
        }
        return there;
    }

    @Override
    public Set<String> awaitChange() throws InterruptedException {
        final Set<String> gone = new HashSet<>();
        try {
            // Every change already signalled is taken in one look.
            for (WatchKey key = watch.take(); key != null; key = watch.poll()) {
                collectGone(key, gone);
            }
            watchFolders();
        } catch (ClosedWatchServiceException e) {
            return null;
        }
        return gone;
    }

    private void collectGone(WatchKey key, Set<String> gone) {
        final boolean devItself = dev.equals(key.watchable());
        for (WatchEvent<?> event : key.pollEvents()) {
            if (devItself && event.kind() == ENTRY_DELETE) {
                gone.add(dev.resolve((Path) event.context()).toString());
            }
        }
        key.reset();
    }

    // Again after every change: a folder made since is watched from then on.
    private void watchFolders() {
        for (Path folder : folders) {
            try {
                folder.register(watch, ENTRY_CREATE, ENTRY_DELETE);
            } catch (IOException e) {
                // not there (yet), or gone meanwhile
            }
        }
    }

    @Override
    public void close() {
        try {
            watch.close();
        } catch (IOException e) {
            // nothing is left to watch either way
        }
    }
}
