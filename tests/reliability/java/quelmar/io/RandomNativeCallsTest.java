package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;
import static quelmar.io.Serovix.ERROR_ACCESS_DENIED;
import static quelmar.io.Serovix.ERROR_INVALID_HANDLE;
import static quelmar.io.Serovix.ERROR_INVALID_PARAMETER;
import static quelmar.io.Serovix.ERROR_OPERATION_ABORTED;
import static quelmar.io.Serovix.ERROR_SUCCESS;
import static quelmar.io.Serovix.NO_PORT;

import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ConcurrentLinkedDeque;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;
import java.util.concurrent.atomic.AtomicLongArray;
import org.junit.jupiter.api.Test;

/**
 * Random calls of every native from several threads, on open ports, closed ones, handles never
 * handed out and the no-port value, with wild arrays, offsets, lengths, settings and timeouts;
 * ports are closed, reopened and purged under the calls. Each call is checked against what its
 * arguments allow, and at the end the process must hold what it held before.
 *
 * <p>Each pair has an owner thread that alone changes its settings and timeouts and moves its
 * data, so that it can check them exactly; the other threads call on any handle, but on open ports
 * only what leaves those alone (reads of settings, purges, closes). Seeded: the seed is printed,
 * and -Dserovix.random.seed replays a run's choices (the threads' interleaving is the machine's).
 * -Dserovix.random.seconds and -Dserovix.random.calls bound the run.
 */
class RandomNativeCallsTest {
    private static final int LANES = 4;
    private static final int OTHER_THREADS = 3;
    private static final long SECONDS = Long.getLong("serovix.random.seconds", 40);
    private static final long CALLS = Long.getLong("serovix.random.calls", 5_000_000);
    // Every call here is bounded by tens of milliseconds; a call this long is a hang.
    private static final Duration REOPEN_LIMIT = Duration.ofSeconds(10);
    private static final int STALE_KEPT = 256;
    private static final long MEMORY_SLACK_MIB = Long.getLong("serovix.memory.slack.mib", 64);
    private static final int SETTINGS = 5;
    private static final int DATA_BITS = 1;
    private static final int HANDSHAKE = 4;

    private final long seed = Long.getLong("serovix.random.seed", System.nanoTime());
    private final List<Lane> lanes = new ArrayList<>();
    private final Set<Long> handedOut = ConcurrentHashMap.newKeySet();
    private final ConcurrentLinkedDeque<Long> closed = new ConcurrentLinkedDeque<>();
    private final AtomicLong calls = new AtomicLong();
    private final AtomicReference<Throwable> firstFault = new AtomicReference<>();
    private volatile boolean stopping;
    private volatile long plateauKiB;

    @Test
    void randomCallsFromManyThreadsKeepEveryRuleAndGiveEverythingBack() throws Exception {
        System.out.printf("RandomNativeCallsTest: seed %d (replay with -Dserovix.random.seed=%d)%n",
                seed, seed);
        try {
            for (int i = 0; i < LANES; ++i) lanes.add(new Lane(SocatPair.start()));
            for (Lane lane : lanes) {  // once, so that the JVM's own first-use files are there
                for (int end = 0; end < 2; ++end) assertTrue(Serovix.closePort(Ports.open(lane.devices[end])));
            }
            final ProcessBaseline before = ProcessBaseline.take();
            run();
            for (Lane lane : lanes) {
                for (int end = 0; end < 2; ++end) {
                    final long handle = lane.handle(end);
                    if (lane.retire(end, handle)) assertTrue(Serovix.closePort(handle), Ports::lastError);
                }
            }
            before.assertGivenBack("the random calls");
            ProcessBaseline.assertGrewAtMost("the random calls", plateauKiB, MEMORY_SLACK_MIB);
        } finally {
            for (Lane lane : lanes) lane.close();
        }
    }

    private void run() throws Exception {
        final List<Thread> threads = new ArrayList<>();
        final AtomicLongArray started = new AtomicLongArray(LANES + OTHER_THREADS);
        for (int i = 0; i < LANES + OTHER_THREADS; ++i) {
            final int index = i;
            final WildArguments wild = new WildArguments(seed * 31 + index);
            final Runnable body = index < LANES
                    ? () -> ownLane(lanes.get(index), wild, started, index)
                    : () -> callAnything(wild, started, index);
            final Thread thread = new Thread(() -> {
                try {
                    body.run();
                } catch (Throwable t) {
                    firstFault.compareAndSet(null, new AssertionError(
                            Thread.currentThread().getName() + ", seed " + seed + ": " + t.getMessage(), t));
                    stopping = true;
                }
            }, "random-calls-" + index);
            thread.setDaemon(true);
            threads.add(thread);
            thread.start();
        }
        final long begin = System.nanoTime();
        final long deadline = begin + Duration.ofSeconds(SECONDS).toNanos();
        while (!stopping && System.nanoTime() < deadline && calls.get() < CALLS) {
            Thread.sleep(100);
            // Once every thread has made transfers of every size, the heap's arenas stop growing.
            if (plateauKiB == 0 && System.nanoTime() - begin > (deadline - begin) / 4) {
                plateauKiB = ProcessBaseline.residentKiB();
            }
            CallWatch.check(threads, started, seed);
        }
        stopping = true;
        CallWatch.awaitStopped(threads, seed);
        if (firstFault.get() != null) throw new AssertionError(firstFault.get());
        System.out.printf("RandomNativeCallsTest: %d calls, seed %d%n", calls.get(), seed);
    }

    // --- The owner of a lane: exact checks of settings, timeouts and transfers on its two ports.

    /** What the owner expects a port of its lane to hold. */
    private static final class Expected {
        int[] timeouts;
        int[] settings;
        long lastClosed = NO_PORT;
    }

    private void ownLane(Lane lane, WildArguments wild, AtomicLongArray started, int index) {
        final Expected[] expected = {new Expected(), new Expected()};
        while (!stopping) {
            final int end = wild.below(2);
            final long port = lane.handle(end);
            if (port == NO_PORT) {
                reopen(lane, end, expected[end], wild);
                continue;
            }
            started.set(index, System.nanoTime());
            try {
                if (!stillAsExpected(lane, end, port, expected[end])) continue;
                switch (wild.below(10)) {
                    case 0 -> setWildTimeouts(lane, end, port, expected[end], wild);
                    case 1, 2 -> setWildSettings(lane, end, port, expected[end], wild);
                    case 3, 4, 5 -> transfer(lane, end, port, wild);
                    case 6 -> singleBytes(lane, end, port, wild);
                    case 7, 8 -> control(lane, end, port, wild);
                    default -> {
                        if (wild.chance(20) && lane.retire(end, port)) {
                            closeRetired(port);
                            expected[end].lastClosed = port;
                        }
                    }
                }
            } finally {
                started.set(index, 0);
            }
        }
    }

    private void reopen(Lane lane, int end, Expected expected, WildArguments wild) {
        final long deadline = System.nanoTime() + REOPEN_LIMIT.toNanos();
        long port;
        // Another thread may hold the device for a moment, opening it at random.
        while ((port = counted(Serovix.openSerialPort(lane.devices[end]))) == NO_PORT) {
            assertEquals(ERROR_ACCESS_DENIED, Serovix.getLastError(), "reopening " + lane.devices[end]);
            if (System.nanoTime() > deadline) fail("could not reopen " + lane.devices[end]);
            Thread.onSpinWait();
        }
        assertTrue(handedOut.add(port), "the handle " + port + " was handed out before");
        expected.settings = Serovix.getSerialParams(port);
        assertEquals(SETTINGS, expected.settings.length);
        final int[] bounded = wild.boundedTimeouts();
        assertTrue(setTimeouts(port, bounded), Ports::lastError);
        expected.timeouts = bounded;
        if (expected.lastClosed != NO_PORT) {
            // The handle closed last, whose slot the new port may well use now, reaches nothing.
            assertEquals(false, Serovix.setSerialTimeouts(expected.lastClosed, 1, 2, 3, 4, 5));
            assertEquals(ERROR_INVALID_HANDLE, Serovix.getLastError(), "a closed handle");
            assertArrayEquals(bounded, Serovix.getSerialTimeouts(port), "the new port's timeouts");
        }
        lane.opened(end, port);
    }

    /**
     * The port still has the settings and timeouts the owner gave it: no call on another handle
     * reached it. False when the port was closed meanwhile.
     */
    private boolean stillAsExpected(Lane lane, int end, long port, Expected expected) {
        final int[] timeouts = counted(Serovix.getSerialTimeouts(port));
        final int[] settings = counted(Serovix.getSerialParams(port));
        if (timeouts == null || settings == null) {
            retiredUnder(lane, end, port, "getSerial*");
            return false;
        }
        assertArrayEquals(expected.timeouts, timeouts, "timeouts of a port set by its owner alone");
        assertArrayEquals(expected.settings, settings, "settings of a port set by its owner alone");
        return true;
    }

    /** A call on `port` failed: acceptable only when another thread closed it. */
    private void retiredUnder(Lane lane, int end, long port, String call) {
        final int code = Serovix.getLastError();
        assertTrue(lane.retired(end, port) && code == ERROR_INVALID_HANDLE,
                () -> call + " failed with " + code + " on a port open all along");
    }

    private void setWildTimeouts(Lane lane, int end, long port, Expected expected, WildArguments wild) {
        final int[] wanted = wild.timeouts();
        final boolean set = counted(setTimeouts(port, wanted));
        final int code = set ? ERROR_SUCCESS : Serovix.getLastError();
        final int[] now = Serovix.getSerialTimeouts(port);
        if (now == null || code == ERROR_INVALID_HANDLE) {
            assertTrue(lane.retired(end, port), "timeouts failed on a port open all along");
            return;
        }
        if (set) {
            assertArrayEquals(wanted, now, "timeouts read back as set");
        } else {
            assertEquals(ERROR_INVALID_PARAMETER, code, "refusing " + Arrays.toString(wanted));
            assertArrayEquals(expected.timeouts, now, "unchanged");
        }
        final int[] bounded = wild.boundedTimeouts();
        if (setTimeouts(port, bounded)) {
            expected.timeouts = bounded;
        } else {
            retiredUnder(lane, end, port, "setSerialTimeouts");
        }
    }

    private void setWildSettings(Lane lane, int end, long port, Expected expected, WildArguments wild) {
        final int[] wanted = {wild.baudRate(), wild.dataBits(), wild.stopBits(), wild.parity(),
            wild.handshake()};
        final boolean set = counted(Serovix.setSerialParams(port, wanted[0], wanted[1], wanted[2],
                wanted[3], wanted[4]));
        final int code = set ? ERROR_SUCCESS : Serovix.getLastError();
        final int[] now = Serovix.getSerialParams(port);
        if (now == null || code == ERROR_INVALID_HANDLE) {
            assertTrue(lane.retired(end, port), "settings failed on a port open all along");
            return;
        }
        final String asked = Arrays.toString(wanted) + " on " + Arrays.toString(expected.settings);
        if (set) {
            assertArrayEquals(settingsAfter(expected.settings, wanted), now, "settings as set: " + asked);
            expected.settings = now;
        } else {
            assertEquals(ERROR_INVALID_PARAMETER, code, "refusing " + asked);
            assertArrayEquals(expected.settings, now, "settings unchanged after refusing " + asked);
        }
    }

    /** The settings array a port shows once setSerialParams took `wanted`. */
    private static int[] settingsAfter(int[] before, int[] wanted) {
        final int[] after = before.clone();
        if (wanted[0] != -1) after[0] = wanted[0];
        if (wanted[1] != -1) after[DATA_BITS] = wanted[1] < 5 || wanted[1] > 8 ? 8 : wanted[1];
        if (wanted[2] != -1) after[2] = wanted[2] & 0xFF;
        if (wanted[3] != -1) after[3] = wanted[3] & 0xFF;
        if (wanted[HANDSHAKE] == 0) after[HANDSHAKE] = 0;
        return after;
    }

    /** What writeSerial and readSerial return for arguments they refuse, or null to go ahead. */
    static Integer refused(long port, byte[] array, int offset, int length) {
        if (port == NO_PORT) return -1;
        if (length <= 0 || array == null) return 0;
        if (offset < 0) return -1;
        if (array.length == 0) return 0;
        if ((long) offset + length > array.length) return -1;
        return null;
    }

    private void transfer(Lane lane, int end, long port, WildArguments wild) {
        final byte[] out = wild.arrayToWrite();
        final int outOffset = wild.offset(out);
        final int outLength = wild.length(out, outOffset);
        final byte[] asMade = out == null ? null : wild.asMade(out);
        final int written = counted(Serovix.writeSerial(port, out, outOffset, outLength));
        final String write = "writeSerial(" + (out == null ? "null" : out.length) + ", " + outOffset
                + ", " + outLength + ")";
        final Integer refusedWrite = refused(port, out, outOffset, outLength);
        if (refusedWrite != null) {
            assertEquals(refusedWrite, written, write);
        } else if (written == -1) {
            transferFailed(lane, end, port, write);
        } else {
            assertTrue(written >= 0 && written <= outLength, write + " gave " + written);
        }
        if (out != null) assertTrue(Arrays.equals(asMade, out), write + " changed its array");

        final int other = 1 - end;
        final long far = lane.handle(other);
        if (far == NO_PORT) return;
        final byte[] in = wild.arrayToReadInto();
        final int inOffset = wild.offset(in);
        final int inLength = wild.length(in, inOffset);
        final int read = counted(Serovix.readSerial(far, in, inOffset, inLength));
        final String readCall = "readSerial(" + (in == null ? "null" : in.length) + ", " + inOffset
                + ", " + inLength + ")";
        final Integer refusedRead = refused(far, in, inOffset, inLength);
        if (refusedRead != null) {
            assertEquals(refusedRead, read, readCall);
        } else {
            // 0 is a timeout or a failure: with the thread's code 0 for a timeout, getLastError
            // gives the code cached by any thread, so only the range tells here.
            assertTrue(read >= 0 && read <= inLength, readCall + " gave " + read);
        }
        if (in == null) return;
        final int from = refusedRead == null ? inOffset : 0;
        final int to = refusedRead == null ? inOffset + read : 0;
        assertTrue(WildArguments.untouched(in, 0, from) && WildArguments.untouched(in, to, in.length),
                readCall + " gave " + read + " and changed bytes outside them");
        WildArguments.restore(in, from, to);
    }

    /** A transfer failed: the port was closed under it, or a purge aborted it. */
    private void transferFailed(Lane lane, int end, long port, String call) {
        final int code = Serovix.getLastError();
        final boolean closedUnder = code == ERROR_INVALID_HANDLE && lane.retired(end, port);
        assertTrue(closedUnder || code == ERROR_OPERATION_ABORTED,
                () -> call + " failed with " + code + " on a port open all along");
    }

    private void singleBytes(Lane lane, int end, long port, WildArguments wild) {
        // -1 is a timeout or a failure, told apart only by a code another thread may have cached.
        final int put = counted(Serovix.putSerial(port, (byte) wild.below(256)));
        assertTrue(put == 1 || put == -1, "putSerial gave " + put);
        final long far = lane.handle(1 - end);
        if (far == NO_PORT) return;
        final int got = counted(Serovix.getSerial(far));
        assertTrue(got >= -1 && got <= 255, "getSerial gave " + got);
    }

    /** The calls that leave settings and timeouts as they are; their results vary by device. */
    private void control(Lane lane, int end, long port, WildArguments wild) {
        final int flags = wild.purgeFlags();
        final boolean knownFlags = flags != 0 && (flags & ~0xF) == 0;
        checkTruth(lane, end, port, "purgeSerialPort(" + flags + ")",
                counted(Serovix.purgeSerialPort(port, flags)), knownFlags);
        final int code = wild.escapeCode();
        final boolean escaped = counted(Serovix.escapeComm(port, code));
        checkTruth(lane, end, port, "escapeComm(" + code + ")", escaped, code >= 1 && code <= 9);
        checkTruth(lane, end, port, "setDtrRts", counted(Serovix.setDtrRts(port, wild.chance(50),
                wild.chance(50))), true);
        checkTruth(lane, end, port, "flushSerial", counted(Serovix.flushSerial(port)), true);
        final int status = counted(Serovix.getSerialModemStatus(port));
        assertTrue(status == -1 || (status & ~0xF0) == 0, "modem status " + status);
    }

    /** A truth result: a refusal is for a value the native cannot take, or a device that lacks it. */
    private void checkTruth(Lane lane, int end, long port, String call, boolean result, boolean valueKnown) {
        if (result) {
            assertTrue(valueKnown, call + " took a value it cannot take");
            return;
        }
        final int code = Serovix.getLastError();
        if (code == ERROR_INVALID_HANDLE && lane.retired(end, port)) return;
        assertTrue(code == ERROR_INVALID_PARAMETER || (valueKnown && code == Serovix.ERROR_NOT_SUPPORTED),
                () -> call + " failed with " + code);
    }

    // --- Everyone else: any native on any handle, and on open ports what leaves them alone.

    private void callAnything(WildArguments wild, AtomicLongArray started, int index) {
        while (!stopping) {
            started.set(index, System.nanoTime());
            try {
                switch (wild.below(20)) {
                    case 0 -> openAnything(wild);
                    case 1 -> errorTexts(wild);
                    case 2, 3, 4, 5 -> callOpenPort(wild);
                    default -> callNoPort(handleThatIsNoPort(wild), wild);
                }
            } finally {
                started.set(index, 0);
            }
        }
    }

    private long handleThatIsNoPort(WildArguments wild) {
        switch (wild.below(4)) {
            case 0:
                return NO_PORT;
            case 1:
                final long madeUp = wild.madeUpHandle();
                return handedOut.contains(madeUp) ? NO_PORT : madeUp;
            default:
                final Long stale = wild.chance(50) ? closed.peekFirst() : closed.peekLast();
                return stale == null ? NO_PORT : stale;
        }
    }

    private void openAnything(WildArguments wild) {
        final Lane lane = lanes.get(wild.below(LANES));
        final String name = wild.portName(lane.devices);
        final long port = counted(Serovix.openSerialPort(name));
        if (port == NO_PORT) return;
        // Only a lane's device exists, when its owner had just closed it.
        assertTrue(Arrays.asList(lane.devices).contains(name), "opened " + name);
        assertTrue(handedOut.add(port), "the handle " + port + " was handed out before");
        closeRetired(port);
    }

    private void errorTexts(WildArguments wild) {
        final int code = wild.oneOf(0, 2, 5, 6, 87, 995, 1167, -1, wild.random.nextInt());
        final String text = counted(Serovix.errorMessage(code));
        assertTrue(code != 0 || text == null, "a text for code 0");
        assertTrue(text == null || text.endsWith("\r\n"), "the text of " + code + ": " + text);
        counted(Serovix.getLastError());
    }

    /** On another lane's open port, only calls that leave its settings and data to its owner. */
    private void callOpenPort(WildArguments wild) {
        final Lane lane = lanes.get(wild.below(LANES));
        final int end = wild.below(2);
        final long port = lane.handle(end);
        if (port == NO_PORT) return;
        switch (wild.below(8)) {
            case 0 -> {
                if (counted(Serovix.getSerialParams(port)) == null) retiredUnder(lane, end, port, "getSerialParams");
            }
            case 1 -> {
                if (counted(Serovix.getSerialTimeouts(port)) == null) retiredUnder(lane, end, port, "getSerialTimeouts");
            }
            case 2, 3 -> {
                final int flags = wild.oneOf(1, 2, 3, 4, 8, 15);
                checkTruth(lane, end, port, "purgeSerialPort(" + flags + ")",
                        counted(Serovix.purgeSerialPort(port, flags)), true);
            }
            case 4 -> checkTruth(lane, end, port, "flushSerial", counted(Serovix.flushSerial(port)), true);
            case 5 -> {
                final int status = counted(Serovix.getSerialModemStatus(port));
                assertTrue(status == -1 || (status & ~0xF0) == 0, "modem status " + status);
            }
            case 6 -> {
                final long again = counted(Serovix.openSerialPort(lane.devices[end]));
                if (again == NO_PORT) return;
                assertTrue(lane.retired(end, port), "opened a device open on " + port);
                assertTrue(handedOut.add(again), "the handle " + again + " was handed out before");
                closeRetired(again);
            }
            default -> {
                // Rarely, so that owners get work done between closes.
                if (wild.chance(5) && lane.retire(end, port)) closeRetired(port);
            }
        }
    }

    private void closeRetired(long port) {
        assertTrue(counted(Serovix.closePort(port)), Ports::lastError);
        closed.addFirst(port);
        while (closed.size() > STALE_KEPT) closed.pollLast();
    }

    /** Any native on a handle that names no port: each fails with its failure value. */
    private void callNoPort(long port, WildArguments wild) {
        final boolean noPort = port == NO_PORT;
        final String on = " on " + port;
        switch (wild.below(15)) {
            case 0 -> expectFailure(noPort, Serovix.closePort(port), false, "closePort" + on);
            case 1 -> expectFailure(noPort, Serovix.setSerialParams(port, wild.baudRate(),
                    wild.dataBits(), wild.stopBits(), wild.parity(), wild.handshake()), false,
                    "setSerialParams" + on);
            case 2 -> expectFailure(noPort, Serovix.getSerialParams(port), null, "getSerialParams" + on);
            case 3 -> {
                final int[] t = wild.timeouts();
                expectFailure(noPort, Serovix.setSerialTimeouts(port, t[0], t[1], t[2], t[3], t[4]),
                        false, "setSerialTimeouts" + on);
            }
            case 4 -> expectFailure(noPort, Serovix.getSerialTimeouts(port), null, "getSerialTimeouts" + on);
            case 5 -> expectFailure(noPort, Serovix.setDtrRts(port, wild.chance(50), wild.chance(50)),
                    false, "setDtrRts" + on);
            case 6 -> expectFailure(noPort, Serovix.escapeComm(port, wild.escapeCode()), false,
                    "escapeComm" + on);
            case 7 -> expectFailure(noPort, Serovix.getSerialModemStatus(port), -1,
                    "getSerialModemStatus" + on);
            case 8 -> expectFailure(noPort, Serovix.putSerial(port, (byte) wild.below(256)), -1,
                    "putSerial" + on);
            case 9 -> expectFailure(noPort, Serovix.getSerial(port), -1, "getSerial" + on);
            case 10 -> expectFailure(noPort, Serovix.flushSerial(port), false, "flushSerial" + on);
            case 11 -> expectFailure(noPort, Serovix.purgeSerialPort(port, wild.purgeFlags()), false,
                    "purgeSerialPort" + on);
            case 12, 13 -> {
                final byte[] out = wild.arrayToWrite();
                final int offset = wild.offset(out);
                final int length = wild.length(out, offset);
                final Integer refusal = refused(port, out, offset, length);
                final int written = counted(Serovix.writeSerial(port, out, offset, length));
                final String call = "writeSerial" + on + " at " + offset + " for " + length;
                if (refusal != null) {
                    assertEquals(refusal, written, call);
                } else {
                    expectFailure(false, written, -1, call);
                }
            }
            default -> {
                final byte[] in = wild.arrayToReadInto();
                final int offset = wild.offset(in);
                final int length = wild.length(in, offset);
                final Integer refusal = refused(port, in, offset, length);
                final int read = counted(Serovix.readSerial(port, in, offset, length));
                final String call = "readSerial" + on + " at " + offset + " for " + length;
                if (refusal != null) {
                    assertEquals(refusal, read, call);
                } else {
                    expectFailure(false, read, 0, call);
                }
                if (in != null) assertTrue(WildArguments.untouched(in, 0, in.length), call + " wrote");
            }
        }
    }

    /** The failure value; from the platform, with the code of a handle that is no port. */
    private <T> void expectFailure(boolean noPort, T result, T failed, String call) {
        counted(result);
        assertEquals(failed, result, call);
        if (!noPort) assertEquals(ERROR_INVALID_HANDLE, Serovix.getLastError(), call);
    }

    private <T> T counted(T result) {
        calls.incrementAndGet();
        return result;
    }

    private static boolean setTimeouts(long port, int[] t) {
        return Serovix.setSerialTimeouts(port, t[0], t[1], t[2], t[3], t[4]);
    }

    private static void assertArrayEquals(int[] expected, int[] actual, String what) {
        assertTrue(Arrays.equals(expected, actual),
                () -> what + ": " + Arrays.toString(actual) + ", expected " + Arrays.toString(expected));
    }
}
