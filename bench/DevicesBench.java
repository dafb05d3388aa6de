package quelmar.io;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.SynchronousQueue;
import java.util.concurrent.TimeUnit;

/**
 * Devices that come and go, on this machine: how soon a connected port is connected again once
 * its device node appears (a fake sysfs whose node links to a socat pty pair, watched through
 * inotify as /dev is), and what an idle watch of the real /dev costs. Run by hand for the
 * figures; {@code --quick} makes a short run that only shows it still works. The same re-plug on
 * a real driver is timed by the drivers' connected_port_replug check.
 */
@SuppressWarnings("try")  // a watch is open for the body of its try, which need not name it
public final class DevicesBench {
    private static final String SERIAL = "BENCH-1";
    // The library's watcher thread and the JDK's own, which a WatchService on Linux runs.
    private static final List<String> WATCH_THREADS =
            Arrays.asList("serovix port watcher", "FileSystemWatchService");

    private DevicesBench() {}

    public static void main(String[] args) throws Exception {
        final boolean quick = Arrays.asList(args).contains("--quick");
        final List<Double> millis = replugToConnected(quick ? 3 : 50);
        Collections.sort(millis);
        System.out.printf(Locale.ROOT, "re-plug to connected, from making its sysfs entries and node: median %.2f ms,"
                + " max %.2f ms (%d re-plugs)%n", millis.get(millis.size() / 2),
                millis.get(millis.size() - 1), millis.size());
        final long idleMillis = quick ? 500 : 30_000;
        System.out.printf(Locale.ROOT, "an idle watch of /dev: %.4f %% of a core over %d s%n",
                idleWatchCpuPercent(idleMillis), idleMillis / 1000);
    }

    private static List<Double> replugToConnected(int count) throws Exception {
        final Path root = Files.createTempDirectory("serovix-devices-bench");
        final FakeSysfs tree = new FakeSysfs(root);
        final PortWatcher watcher = new PortWatcher(() -> {
            try {
                return DevFolderPorts.open(tree.sys, tree.dev);
            } catch (java.io.IOException e) {
                throw new java.io.UncheckedIOException(e);
            }
        });
        final SynchronousQueue<Long> connected = new SynchronousQueue<>();
        final SynchronousQueue<Boolean> disconnected = new SynchronousQueue<>();
        final ConnectionListener told = new ConnectionListener() {
            @Override
            public void connected(SerialPort port) {
                put(connected, System.nanoTime());
            }

            @Override
            public void disconnected(SerialPortException cause) {
                put(disconnected, true);
            }
        };
        final List<Double> millis = new ArrayList<>();
        final ConnectedPort port = new ConnectedPort(watcher, PortMatch.serialNumber(SERIAL), null,
                LineSettings.parse("115200 8N1"), Timeouts.blocking(), bytes -> {}, told);
        try {
            for (int i = 0; i < count; i++) {
                final String bus = "usb1/1-" + i;
                try (SocatPair pair = SocatPair.start()) {
                    final long plugged = System.nanoTime();
                    tree.plugUsbSerial(bus, "ttyUSB" + i, 0x0403, 0x6001, SERIAL, Path.of(pair.a));
                    millis.add((take(connected) - plugged) / 1e6);
                    pair.hangUp();
                    take(disconnected);
                }
                tree.unplug(bus, "ttyUSB" + i);
            }
        } finally {
            port.close();
        }
        return millis;
    }

    private static double idleWatchCpuPercent(long millis) throws Exception {
        final ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        try (PortWatch watch = PortWatch.start(new PortListener() {})) {
            final List<Thread> watching = new ArrayList<>();
            for (Thread thread : Thread.getAllStackTraces().keySet()) {
                if (WATCH_THREADS.contains(thread.getName())) watching.add(thread);
            }
            final long before = cpuNanos(threads, watching);
            final long start = System.nanoTime();
            Thread.sleep(millis);
            return 100.0 * (cpuNanos(threads, watching) - before) / (System.nanoTime() - start);
        }
    }

    private static long cpuNanos(ThreadMXBean threads, List<Thread> watching) {
        long sum = 0;
        for (Thread thread : watching) sum += Math.max(0, threads.getThreadCpuTime(thread.getId()));
        return sum;
    }

    private static <T> void put(SynchronousQueue<T> queue, T value) {
        try {
            queue.put(value);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static <T> T take(SynchronousQueue<T> queue) throws InterruptedException {
        final T value = queue.poll(10, TimeUnit.SECONDS);
        if (value == null) throw new IllegalStateException("not told within 10 s");
        return value;
    }
}
