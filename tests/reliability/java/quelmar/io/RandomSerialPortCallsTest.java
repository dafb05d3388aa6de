package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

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
 * port, which also set listeners and stop them, and threads that close ports under them and open
 * them again. Every call returns within what its timeouts and the port's slices allow, and ends
 * in a result its contract allows or in
 * the exception it names: NullPointerException or IndexOutOfBoundsException exactly for
 * arguments outside the array, SerialPortException with a code otherwise, PORT_CLOSED once closed.
 * Seeded: -Dserovix.random.seed replays the choices, -Dserovix.random.seconds bounds the run.
 */
class RandomSerialPortCallsTest {
    private static final int PAIRS = 3;
    private static final long SECONDS = Long.getLong("serovix.random.seconds", 40) / 2;
    private static final int LONGEST_WAIT_MILLIS = 30;
    private static final long MEMORY_SLACK_MIB = Long.getLong("serovix.memory.slack.mib", 64);

    private final long seed = Long.getLong("serovix.random.seed", System.nanoTime());
    private final AtomicLong calls = new AtomicLong();
    private final AtomicReference<Throwable> firstFault = new AtomicReference<>();
    private volatile boolean stopping;

    @Test
    void randomCallsOfPortsAndStreamsKeepTheirContractsAndGiveEverythingBack() throws Exception {
        System.out.printf("RandomSerialPortCallsTest: seed %d (replay with -Dserovix.random.seed=%d)%n",
                seed, seed);
        final List<SocatPair> pairs = new ArrayList<>();
        final AtomicReferenceArray<SerialPort> ports = new AtomicReferenceArray<>(2 * PAIRS);
        try {
            for (int i = 0; i < PAIRS; ++i) pairs.add(SocatPair.start());
            final String[] devices = new String[2 * PAIRS];
            for (int i = 0; i < PAIRS; ++i) {
                devices[2 * i] = pairs.get(i).a;
                devices[2 * i + 1] = pairs.get(i).b;
            }
            for (String device : devices) SerialPort.open(device).close();
            final ProcessBaseline before = ProcessBaseline.take();
            for (int i = 0; i < devices.length; ++i) ports.set(i, SerialPort.open(devices[i]));
            final long plateauKiB = run(devices, ports);
            for (int i = 0; i < devices.length; ++i) ports.get(i).close();
            before.assertGivenBack("the random SerialPort calls");
            ProcessBaseline.assertGrewAtMost("the random SerialPort calls", plateauKiB, MEMORY_SLACK_MIB);
        } finally {
            for (int i = 0; i < ports.length(); ++i) {
                if (ports.get(i) != null) ports.get(i).close();
            }
            for (SocatPair pair : pairs) pair.close();
        }
    }

    private long run(String[] devices, AtomicReferenceArray<SerialPort> ports) throws Exception {
        final List<Thread> threads = new ArrayList<>();
        final int count = devices.length + 2;
        final AtomicLongArray started = new AtomicLongArray(count);
        for (int i = 0; i < count; ++i) {
            final int index = i;
            final WildArguments wild = new WildArguments(seed * 31 + index);
            final Runnable body = index < devices.length
                    ? () -> usePort(ports, index, wild, started)
                    : () -> closeAndReopen(devices, ports, wild, started, index);
            final Thread thread = new Thread(() -> {
                try {
                    body.run();
                } catch (Throwable t) {
                    firstFault.compareAndSet(null, t);
                    stopping = true;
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
            }
            CallWatch.check(threads, started, seed);
        }
        stopping = true;
        CallWatch.awaitStopped(threads, seed);
        if (firstFault.get() != null) throw new AssertionError("seed " + seed, firstFault.get());
        System.out.printf("RandomSerialPortCallsTest: %d calls, seed %d%n", calls.get(), seed);
        return plateauKiB;
    }

    /** Every few hundred milliseconds, a port closed under its user and opened again. */
    private void closeAndReopen(String[] devices, AtomicReferenceArray<SerialPort> ports,
            WildArguments wild, AtomicLongArray started, int index) {
        while (!stopping) {
            // Each closer has ports of its own: a second close() returns while the first is at work.
            final int which = 2 * wild.below(devices.length / 2) + index % 2;
            started.set(index, System.nanoTime());
            try {
                final SerialPort port = ports.get(which);
                port.close();
                assertTrue(!port.isOpen(), "closed, and still open");
                try {
                    ports.set(which, SerialPort.open(devices[which]));
                } catch (SerialPortException e) {
                    fail("reopening " + devices[which] + ": " + e);
                }
            } finally {
                started.set(index, 0);
            }
            try {
                Thread.sleep(wild.below(300));
            } catch (InterruptedException e) {
                return;
            }
        }
    }

    private void usePort(AtomicReferenceArray<SerialPort> ports, int index, WildArguments wild,
            AtomicLongArray started) {
        while (!stopping) {
            final SerialPort port = ports.get(index);
            started.set(index, System.nanoTime());
            try {
                oneCall(port, wild);
                calls.incrementAndGet();
            } finally {
                started.set(index, 0);
            }
        }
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

    private void oneCall(SerialPort port, WildArguments wild) {
        try {
            switch (wild.below(11)) {
                case 0 -> port.setTimeouts(boundedTimeouts(wild));
                case 1 -> configure(port, wild);
                case 2, 3 -> transfer(port, wild, true);
                case 4, 5 -> transfer(port, wild, false);
                case 6 -> streams(port, wild);
                case 7 -> assertTrue(port.available() >= 0, "available");
                case 8 -> port.purge(wild.chance(50) ? Purge.INPUT : Purge.OUTPUT);
                case 9 -> listenBriefly(port, wild);
                default -> lines(port, wild);
            }
        } catch (SerialPortException e) {
            // Closed under the call, or a device that cannot do it: a code says which.
            final boolean closed = e.kind() == SerialPortException.Kind.PORT_CLOSED;
            assertTrue(closed || e.kind() == SerialPortException.Kind.NOT_SUPPORTED
                    || e.kind() == SerialPortException.Kind.INVALID_SETTING, () -> "unexpected " + e);
            assertTrue(!closed || !port.isOpen(), () -> "PORT_CLOSED on an open port: " + e);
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
        }
    }

    /** A listener set and stopped again, while the port may be closed under it. */
    private static void listenBriefly(SerialPort port, WildArguments wild) {
        try {
            port.onData(data -> {});
        } catch (IllegalStateException refused) {
            assertTrue(!port.isOpen(), () -> "onData refused on an open port: " + refused);
            return;
        }
        try {
            Thread.sleep(wild.below(LONGEST_WAIT_MILLIS));
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        port.stopListening();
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
