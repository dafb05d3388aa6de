package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicLongArray;
import java.util.concurrent.atomic.AtomicReference;
import java.util.concurrent.atomic.AtomicReferenceArray;
import org.junit.jupiter.api.Test;

/**
 * Random calls of SerialPort and its streams from several threads: a reader and a writer on each
 * port, which also set listeners and stop them; a thread that purges ports under them; threads
 * that close ports under them and open them again; and one that kills the device under a pair of ports (the socat behind them), so that
 * their calls see it gone, then closes them and opens them on a fresh pair. Every call returns
 * within what its timeouts and the port's slices allow, and ends in a result its contract allows
 * or in the exception it names: NullPointerException or IndexOutOfBoundsException exactly for
 * arguments outside the array, SerialPortException with a code otherwise, DEVICE_GONE only once
 * the device was killed, PORT_CLOSED only once closed. Seeded: -Dserovix.random.seed replays the
 * choices, -Dserovix.random.seconds bounds the run.
 */
class RandomSerialPortCallsTest {
    private static final int PAIRS = 3;
    private static final long SECONDS = Long.getLong("serovix.random.seconds", 40) / 2;
    private static final int LONGEST_WAIT_MILLIS = 30;
    private static final int LONGEST_KILL_GAP_MILLIS = 1500;
    private static final int LONGEST_PURGE_GAP_MILLIS = 5;
    private static final long MEMORY_SLACK_MIB = Long.getLong("serovix.memory.slack.mib", 64);

    private final long seed = Long.getLong("serovix.random.seed", System.nanoTime());
    private final AtomicLong calls = new AtomicLong();
    private final AtomicLong kills = new AtomicLong();
    private final AtomicReference<Throwable> firstFault = new AtomicReference<>();
    private final AtomicReferenceArray<Opened> ports = new AtomicReferenceArray<>(2 * PAIRS);
    private final List<Pair> pairs = new ArrayList<>();
    private volatile boolean stopping;

    /** The device behind a pair of ports, and whether it has been killed. */
    private static final class Device {
        final SocatPair pty;
        volatile boolean killed;

        Device(SocatPair pty) {
            this.pty = pty;
        }
    }

    /** A port and the device it was opened on. */
    private record Opened(SerialPort port, Device device) {}

    /** Two ports, ends of one device, which is killed and replaced under them. */
    private final class Pair {
        private final int first;  // where its first port is in `ports`
        private Device device;    // guarded by this

        Pair(int first) throws Exception {
            this.first = first;
            device = new Device(SocatPair.start());
        }

        synchronized String name(int end) {
            return end == 0 ? device.pty.a : device.pty.b;
        }

        synchronized void openBoth() {
            for (int end = 0; end < 2; ++end) ports.set(first + end, open(end));
        }

        /** Opens `end` again, unless the device was replaced since `closed` was taken. */
        synchronized void reopen(int end, Opened closed) {
            if (ports.get(first + end) == closed) ports.set(first + end, open(end));
        }

        /** Kills the device under both ports, lets their calls see it gone, then starts afresh. */
        synchronized void replaceDevice(WildArguments wild) throws Exception {
            final Device killed = device;
            killed.killed = true;
            killed.pty.hangUp();
            Thread.sleep(wild.below(LONGEST_WAIT_MILLIS));
            closeBoth();
            killed.pty.close();
            device = new Device(SocatPair.start());
            openBoth();
            kills.incrementAndGet();
        }

        synchronized void closeBoth() {
            for (int end = 0; end < 2; ++end) {
                final Opened opened = ports.get(first + end);
                if (opened != null) opened.port().close();
            }
        }

        synchronized void close() throws IOException {
            closeBoth();
            device.pty.close();
        }

        private Opened open(int end) {
            try {
                return new Opened(SerialPort.open(name(end)), device);
            } catch (SerialPortException e) {
                throw new AssertionError("opening " + name(end) + ": " + e, e);
            }
        }
    }

    @Test
    void randomCallsOfPortsAndStreamsKeepTheirContractsAndGiveEverythingBack() throws Exception {
        System.out.printf("RandomSerialPortCallsTest: seed %d (replay with -Dserovix.random.seed=%d)%n",
                seed, seed);
        try {
            for (int i = 0; i < PAIRS; ++i) pairs.add(new Pair(2 * i));
            for (Pair pair : pairs) {
                for (int end = 0; end < 2; ++end) SerialPort.open(pair.name(end)).close();
            }
            final ProcessBaseline before = ProcessBaseline.take();
            report("at the start");
            for (Pair pair : pairs) pair.openBoth();
            final long plateauKiB = run();
            for (Pair pair : pairs) pair.closeBoth();
            report("at the end");
            before.assertGivenBack("the random SerialPort calls");
            ProcessBaseline.assertGrewAtMost("the random SerialPort calls", plateauKiB, MEMORY_SLACK_MIB);
        } finally {
            for (Pair pair : pairs) pair.close();
        }
    }

    private static void report(String when) throws IOException {
        System.out.printf("RandomSerialPortCallsTest: %s, %d descriptors, %d KiB resident%n", when,
                OpenFiles.snapshot().size(), ProcessBaseline.residentKiB());
    }

    private long run() throws Exception {
        final List<Thread> threads = new ArrayList<>();
        // A user for each port, two closers, a killer of devices and a purger.
        final int count = ports.length() + 4;
        final AtomicLongArray started = new AtomicLongArray(count);
        for (int i = 0; i < count; ++i) {
            final int index = i;
            final WildArguments wild = new WildArguments(seed * 31 + index);
            final Runnable body = switch (index - ports.length()) {
                case 0, 1 -> () -> closeAndReopen(wild, started, index);
                case 2 -> () -> killDevices(wild, started, index);
                case 3 -> () -> purgeUnderUsers(wild, started, index);
                default -> () -> usePort(index, wild, started);
            };
            final Thread thread = new Thread(() -> {
                try {
                    body.run();
                } catch (Throwable t) {
                    fault(t);
                }
            }, "random-port-calls-" + index);
            thread.setDaemon(true);
            threads.add(thread);
            thread.start();
        }
        final long begin = System.nanoTime();
        final long end = begin + Duration.ofSeconds(SECONDS).toNanos();
        long plateauKiB = 0;
        while (!stopping && System.nanoTime() < end) {
            Thread.sleep(100);
            if (plateauKiB == 0 && System.nanoTime() - begin > (end - begin) / 4) {
                plateauKiB = ProcessBaseline.residentKiB();
                report("at the plateau");
            }
            CallWatch.check(threads, started, seed);
        }
        stopping = true;
        CallWatch.awaitStopped(threads, seed);
        if (firstFault.get() != null) throw new AssertionError("seed " + seed, firstFault.get());
        System.out.printf("RandomSerialPortCallsTest: %d calls, %d devices killed, seed %d%n",
                calls.get(), kills.get(), seed);
        return plateauKiB;
    }

    private void fault(Throwable t) {
        firstFault.compareAndSet(null, t);
        stopping = true;
    }

    /** Every few hundred milliseconds, a port closed under its user and opened again. */
    private void closeAndReopen(WildArguments wild, AtomicLongArray started, int index) {
        while (!stopping) {
            // Each closer has ports of its own: a second close() returns while the first is at
            // work, and the device's killer closes them too.
            final int which = 2 * wild.below(PAIRS) + index % 2;
            started.set(index, System.nanoTime());
            try {
                final Opened opened = ports.get(which);
                opened.port().close();
                assertTrue(!opened.port().isOpen(), "closed, and still open");
                pairs.get(which / 2).reopen(which % 2, opened);
            } finally {
                started.set(index, 0);
            }
            if (!pause(wild.below(300))) return;
        }
    }

    /** Now and then, the device under a pair of ports killed and replaced. */
    private void killDevices(WildArguments wild, AtomicLongArray started, int index) {
        while (!stopping && pause(wild.below(LONGEST_KILL_GAP_MILLIS))) {
            started.set(index, System.nanoTime());
            try {
                pairs.get(wild.below(PAIRS)).replaceDevice(wild);
            } catch (Exception e) {
                throw new AssertionError("replacing a device: " + e, e);
            } finally {
                started.set(index, 0);
            }
        }
    }

    /** Purges from a thread of their own, under the calls of the ports' users and listeners. */
    private void purgeUnderUsers(WildArguments wild, AtomicLongArray started, int index) {
        while (!stopping && pause(wild.below(LONGEST_PURGE_GAP_MILLIS))) {
            final Opened opened = ports.get(wild.below(ports.length()));
            started.set(index, System.nanoTime());
            try {
                opened.port().purge(wild.oneOf(Purge.values()));
            } catch (SerialPortException e) {
                assertTrue(allowed(opened, e), () -> "purging: " + unexpected(opened, e));
            } finally {
                started.set(index, 0);
            }
        }
    }

    private static boolean pause(int millis) {
        try {
            Thread.sleep(millis);
            return true;
        } catch (InterruptedException e) {
            return false;
        }
    }

    private void usePort(int index, WildArguments wild, AtomicLongArray started) {
        while (!stopping) {
            final Opened opened = ports.get(index);
            started.set(index, System.nanoTime());
            try {
                oneCall(opened, wild);
                calls.incrementAndGet();
            } finally {
                started.set(index, 0);
            }
        }
    }

    /**
     * Whether a port may fail so: closed under the call, a device killed under it, or a device
     * that cannot do it.
     */
    private static boolean allowed(Opened opened, SerialPortException e) {
        return switch (e.kind()) {
            case PORT_CLOSED -> !opened.port().isOpen();
            case DEVICE_GONE -> opened.device().killed;
            case NOT_SUPPORTED, INVALID_SETTING -> true;
            default -> false;
        };
    }

    private static String unexpected(Opened opened, SerialPortException e) {
        return "unexpected " + e + " on a port " + (opened.port().isOpen() ? "open" : "closed")
                + (opened.device().killed ? ", its device killed" : ", its device alive");
    }

    private static Timeouts boundedTimeouts(WildArguments wild) {
        final int millis = 1 + wild.below(LONGEST_WAIT_MILLIS);
        final Timeouts read = switch (wild.below(4)) {
            case 0 -> Timeouts.nonBlocking();
            case 1 -> Timeouts.firstByteOrMillis(millis);
            case 2 -> Timeouts.totalMillis(millis);
            // A gap alone waits for the first byte for ever: bounded by a total as well.
            default -> Timeouts.raw(millis, 0, millis, 0, 0);
        };
        return read.withWriteTimeoutMillis(1 + wild.below(LONGEST_WAIT_MILLIS));
    }

    private void oneCall(Opened opened, WildArguments wild) {
        final SerialPort port = opened.port();
        try {
            switch (wild.below(12)) {
                case 0 -> port.setTimeouts(boundedTimeouts(wild));
                case 1 -> configure(port, wild);
                case 2, 3 -> transfer(port, wild, true);
                case 4, 5 -> transfer(port, wild, false);
                case 6 -> streams(port, wild);
                case 7 -> assertTrue(port.available() >= 0, "available");
                case 8 -> port.purge(wild.chance(50) ? Purge.INPUT : Purge.OUTPUT);
                case 9 -> listenBriefly(opened, wild);
                case 10 -> watchLinesBriefly(opened, wild);
                default -> lines(port, wild);
            }
        } catch (SerialPortException e) {
            assertTrue(allowed(opened, e), () -> unexpected(opened, e));
        } catch (IOException e) {
            // The streams: a timeout, or a closed port.
            assertTrue(e instanceof SerialPortTimeoutException || !port.isOpen(), () -> "unexpected " + e);
        }
    }

    private static void configure(SerialPort port, WildArguments wild) throws SerialPortException {
        final LineSettings settings;
        try {
            settings = LineSettings.of(wild.oneOf(9600, 115200, 12345, 250000),
                    wild.oneOf(5, 7, 8, 8), wild.oneOf(Parity.values()), wild.oneOf(StopBits.values()));
        } catch (IllegalArgumentException noSuchSettings) {
            return;  // refused as a value already, before any port sees it
        }
        try {
            port.configure(settings);
            assertEquals(settings.baudRate(), port.settings().baudRate(), "the rate as configured");
        } catch (SerialPortException refused) {
            if (refused.kind() != SerialPortException.Kind.INVALID_SETTING) throw refused;
        }
    }

    /** A read or write with wild arguments: the Java contract's exceptions exactly when outside. */
    private static void transfer(SerialPort port, WildArguments wild, boolean write)
            throws SerialPortException {
        port.setTimeouts(boundedTimeouts(wild));
        final byte[] array = write ? wild.arrayToWrite() : wild.arrayToReadInto();
        final int offset = wild.offset(array);
        final int length = wild.length(array, offset);
        final boolean outside = array != null
                && (offset < 0 || length < 0 || (long) offset + length > array.length);
        try {
            final byte[] asMade = write && array != null ? wild.asMade(array) : null;
            final int count = write ? port.write(array, offset, length) : port.read(array, offset, length);
            assertTrue(array != null && !outside, "no exception for " + offset + ", " + length);
            assertTrue(count >= 0 && count <= length, "a count of " + count + " for " + length);
            if (write) {
                assertTrue(Arrays.equals(asMade, array), "a write changed its array");
            } else {
                assertTrue(WildArguments.untouched(array, 0, offset)
                        && WildArguments.untouched(array, offset + count, array.length),
                        "a read changed bytes outside those it read");
                WildArguments.restore(array, offset, offset + count);
            }
        } catch (NullPointerException e) {
            assertTrue(array == null, "NullPointerException with an array");
        } catch (IndexOutOfBoundsException e) {
            assertTrue(outside, "IndexOutOfBoundsException for " + offset + ", " + length + " in "
                    + array.length);
        }
    }

    private static void streams(SerialPort port, WildArguments wild) throws IOException {
        port.setTimeouts(boundedTimeouts(wild));
        if (wild.chance(50)) {
            port.getOutputStream().write(wild.below(256));
        } else {
            final int got = port.getInputStream().read();
            assertTrue(got >= -1 && got <= 255, "a stream read gave " + got);
            assertTrue(got >= 0 || !port.isOpen(), "the end of the stream of an open port");
        }
    }

    /** A listener set and stopped again, while the port may be closed, or its device killed. */
    private void listenBriefly(Opened opened, WildArguments wild) {
        final SerialPort port = opened.port();
        try {
            port.onData(new DataListener() {
                @Override
                public void received(byte[] data) {}

                @Override
                public void failed(SerialPortException failure) {
                    if (!allowed(opened, failure)) fault(new AssertionError("the listener: "
                            + unexpected(opened, failure), failure));
                }
            });
        } catch (IllegalStateException refused) {
            assertTrue(!port.isOpen(), () -> "onData refused on an open port: " + refused);
            return;
        } catch (SerialPortException refused) {
            if (!allowed(opened, refused)) fault(new AssertionError("onData: "
                    + unexpected(opened, refused), refused));
            return;
        }
        pause(wild.below(LONGEST_WAIT_MILLIS));
        port.stopListening();
    }

    /** A line listener set and stopped again, while the port may be closed, or its device killed. */
    private void watchLinesBriefly(Opened opened, WildArguments wild) throws SerialPortException {
        final SerialPort port = opened.port();
        try {
            port.onLineChange(new LineListener() {
                @Override
                public void changed(LineChange change) {
                    fault(new AssertionError("a pseudo-terminal has no lines to change: " + change));
                }

                @Override
                public void failed(SerialPortException failure) {
                    if (!allowed(opened, failure)) fault(new AssertionError("the line listener: "
                            + unexpected(opened, failure), failure));
                }
            });
        } catch (IllegalStateException refused) {
            assertTrue(!port.isOpen(), () -> "onLineChange refused on an open port: " + refused);
            return;
        }
        pause(wild.below(LONGEST_WAIT_MILLIS));
        port.stopListeningToLines();
    }

    private static void lines(SerialPort port, WildArguments wild) throws SerialPortException {
        switch (wild.below(4)) {
            case 0 -> port.setDtr(wild.chance(50));
            case 1 -> port.setRts(wild.chance(50));
            case 2 -> {
                port.setBreak(true);
                port.setBreak(false);
            }
            default -> port.modemStatus();
        }
    }
}
