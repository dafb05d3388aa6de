package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Ports coming and going, told to listeners: on a fake /dev and sysfs, watched through inotify as
 * the system's are; and from a scripted source, for what one look at the ports cannot show.
 */
@SuppressWarnings("try")  // a watch is open for the body of its try, which need not name it
class PortWatchTest {
    // Generous: a change is told within milliseconds; this catches one never told.
    private static final long TOLD_WITHIN_SECONDS = 10;
    // How long nothing more is expected to be told.
    private static final long QUIET_MILLIS = 300;
    private static final String ADAPTER = "pci0000:00/0000:00:14.0/usb1/1-2";
    private static final String SERIAL = "SEROVIX-1";

    @TempDir
    Path root;
    FakeSysfs tree;
    PortWatcher watcher;
    final Events events = new Events();

    @BeforeEach
    void watchTheTree() throws IOException {
        tree = new FakeSysfs(root);
        watcher = new PortWatcher(() -> {
            try {
                return DevFolderPorts.open(tree.sys, tree.dev);
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        });
    }

    @AfterEach
    void noWatcherThreadLeft() throws InterruptedException {
        assertNoWatcherThread();
    }

    @Test
    void tellsThePortsThereThenEachThatAppearsAndGoes() throws Exception {
        tree.tty("ttyS0", tree.device("pnp0/00:01", "pnp", "serial"), 4);
        tree.plugUsbSerial("platform/x", "ttyS0-node-less", 0, 0, null, null);
        tree.removeNode("ttyS0-node-less");   // listed by sysfs, but no node: not there
        java.nio.file.Files.createFile(tree.dev.resolve("ttyS0"));
        try (PortWatch watch = PortWatch.start(watcher, PortMatch.any(), events)) {
            assertEquals("appeared " + tree.devName("ttyS0"), events.next());
            events.assertQuiet();

            final long plugged = System.nanoTime();
            tree.plugUsbSerial(ADAPTER, "ttyUSB0", 0x0403, 0x6001, SERIAL, null);
            assertEquals("appeared " + tree.devName("ttyUSB0") + " " + SERIAL, events.next());
            System.out.printf("PortWatchTest: told %.1f ms after the node appeared%n",
                    (System.nanoTime() - plugged) / 1e6);
            final String byId = tree.byId("usb-FTDI_FT232R_USB_UART_SEROVIX-1-if00-port0", "ttyUSB0");
            events.assertQuiet();

            // Told gone when its node goes, while sysfs still has the tty; as last known.
            tree.removeNode("ttyUSB0");
            assertEquals("gone " + tree.devName("ttyUSB0") + " " + SERIAL + " " + byId, events.next());
            assertEquals(1, watcherThreads());
        }
    }

    @Test
    void aMatchTellsOfItsPortsAloneAndOfOneThatComesToMatch() throws Exception {
        final String byIdName = "usb-FTDI_FT232R_USB_UART_SEROVIX-1-if00-port0";
        final PortWatch bySerial = PortWatch.start(watcher, PortMatch.serialNumber(SERIAL), events);
        try (PortWatch byId = PortWatch.start(watcher, PortMatch.byIdName(byIdName), events)) {
            tree.plugUsbSerial("x/1-1", "ttyUSB0", 0x0403, 0x6001, "OTHER", null);
            tree.plugUsbSerial(ADAPTER, "ttyUSB1", 0x0403, 0x6001, SERIAL, null);
            assertEquals("appeared " + tree.devName("ttyUSB1") + " " + SERIAL, events.next());
            events.assertQuiet();
            // udev's name comes a moment after the node
            final String link = tree.byId(byIdName, "ttyUSB1");
            assertEquals("appeared " + tree.devName("ttyUSB1") + " " + SERIAL + " " + link, events.next());
            tree.unplug(ADAPTER, "ttyUSB1");
            assertEquals(List.of("gone " + tree.devName("ttyUSB1") + " " + SERIAL + " " + link,
                    "gone " + tree.devName("ttyUSB1") + " " + SERIAL + " " + link),
                    List.of(events.next(), events.next()));
            bySerial.close();
            assertEquals(1, watcherThreads(), "one thread while a watch is open");
        } finally {
            bySerial.close();
        }
        events.assertQuiet();
    }

    @Test
    void awaitsAMatchingPortForAtMostTheTimeGiven() throws Exception {
        final PortMatch match = PortMatch.serialNumber(SERIAL);
        final SerialPortException none = assertThrows(SerialPortException.class,
                () -> watcher.await(match, 200));
        assertEquals(SerialPortException.Kind.TIMED_OUT, none.kind());
        assertEquals("serial SEROVIX-1: timed out (no matching port within 200 ms)", none.getMessage());

        final Thread plugger = new Thread(() -> {
            try {
                Thread.sleep(200);
                tree.plugUsbSerial(ADAPTER, "ttyUSB3", 0x0403, 0x6001, SERIAL, null);
            } catch (Exception e) {
                throw new IllegalStateException(e);
            }
        });
        plugger.start();
        assertEquals(tree.devName("ttyUSB3"), watcher.await(match, TOLD_WITHIN_SECONDS * 1000).name());
        plugger.join();
        assertEquals(tree.devName("ttyUSB3"), watcher.await(match, 0).name(), "there already");
    }

    /** What inotify cannot be made to show on demand: changes seen in one look. */
    @Test
    void aDeviceReplacedBetweenTwoLooksIsToldGoneThenAppeared() throws Exception {
        final SerialPortInfo first = usbPort("/dev/ttyUSB0", "A1", List.of());
        final ScriptedPorts source = new ScriptedPorts(List.of(first));
        final PortWatcher scripted = new PortWatcher(() -> source);
        try (PortWatch watch = PortWatch.start(scripted, PortMatch.any(), events)) {
            assertEquals("appeared /dev/ttyUSB0 A1", events.next());
            // unplugged and plugged back under the same name before the watcher looked
            source.change(List.of(first), "/dev/ttyUSB0");
            assertEquals(List.of("gone /dev/ttyUSB0 A1", "appeared /dev/ttyUSB0 A1"),
                    List.of(events.next(), events.next()));
            // another adapter under the same name
            final SerialPortInfo second = usbPort("/dev/ttyUSB0", "B2", List.of());
            source.change(List.of(second));
            assertEquals(List.of("gone /dev/ttyUSB0 A1", "appeared /dev/ttyUSB0 B2"),
                    List.of(events.next(), events.next()));
            // the same one told more of
            source.change(List.of(usbPort("/dev/ttyUSB0", "B2", List.of("/dev/serial/by-id/b2"))));
            events.assertQuiet();
        }
    }

    /** As on Windows, where the serial-comm map is read again at an interval. */
    @Test
    void portsReadAtAnIntervalAreToldAsTheyChange() throws Exception {
        final java.util.concurrent.atomic.AtomicReference<List<SerialPortInfo>> map =
                new java.util.concurrent.atomic.AtomicReference<>(List.of());
        final PortWatcher polled = new PortWatcher(() -> new PolledPorts(map::get, 20));
        try (PortWatch watch = PortWatch.start(polled, PortMatch.name("COM*"), events)) {
            map.set(List.of(new SerialPortInfo("COM3", "VCP0", null, null, null, null, null, List.of())));
            assertEquals("appeared COM3", events.next());
            map.set(List.of());
            assertEquals("gone COM3", events.next());
        }
    }

    @Test
    void aListenerThatThrowsLeavesTheOthersTold() throws Exception {
        final ScriptedPorts source = new ScriptedPorts(List.of());
        final PortWatcher scripted = new PortWatcher(() -> source);
        final PortListener throwing = new PortListener() {
            @Override
            public void appeared(SerialPortInfo port) {
                throw new IllegalStateException("the program's own fault");
            }
        };
        final Thread.UncaughtExceptionHandler before = Thread.getDefaultUncaughtExceptionHandler();
        final LinkedBlockingQueue<Throwable> uncaught = new LinkedBlockingQueue<>();
        Thread.setDefaultUncaughtExceptionHandler((thread, t) -> uncaught.add(t));
        try (PortWatch bad = PortWatch.start(scripted, PortMatch.any(), throwing);
                PortWatch good = PortWatch.start(scripted, PortMatch.any(), events)) {
            source.change(List.of(usbPort("/dev/ttyUSB0", "A1", List.of())));
            assertEquals("appeared /dev/ttyUSB0 A1", events.next());
            assertEquals("the program's own fault",
                    uncaught.poll(TOLD_WITHIN_SECONDS, TimeUnit.SECONDS).getMessage());
        } finally {
            Thread.setDefaultUncaughtExceptionHandler(before);
        }
    }

    private static SerialPortInfo usbPort(String name, String serial, List<String> byId) {
        return new SerialPortInfo(name, "FT232R USB UART (FTDI)", 0x0403, 0x6001, "FTDI",
                "FT232R USB UART", serial, byId);
    }

    static int watcherThreads() {
        return LibraryThreads.named("serovix port watcher");
    }

    /** The watcher's threads have ended, as they do once the last watch is closed. */
    static void assertNoWatcherThread() throws InterruptedException {
        LibraryThreads.awaitNone("serovix port watcher");
        LibraryThreads.awaitNone("FileSystemWatchService");  // the JDK's, reading inotify
    }

    /** What listeners were told, in words, in order. */
    static final class Events implements PortListener {
        private final LinkedBlockingQueue<String> told = new LinkedBlockingQueue<>();

        @Override
        public void appeared(SerialPortInfo port) {
            told.add("appeared " + words(port));
        }

        @Override
        public void gone(SerialPortInfo port) {
            told.add("gone " + words(port));
        }

        private static String words(SerialPortInfo port) {
            return (port.name() + " " + port.serialNumber().orElse("") + " "
                    + String.join(" ", port.byIdNames())).trim();
        }

        String next() throws InterruptedException {
            final String event = told.poll(TOLD_WITHIN_SECONDS, TimeUnit.SECONDS);
            if (event == null) throw new AssertionError("nothing told within " + TOLD_WITHIN_SECONDS + " s");
            return event;
        }

        void assertQuiet() throws InterruptedException {
            assertNull(told.poll(QUIET_MILLIS, TimeUnit.MILLISECONDS), "told nothing more");
        }
    }
}
