package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;
import static quelmar.io.Serovix.MAXDWORD;
import static quelmar.io.Serovix.NO_PORT;
import static quelmar.io.Serovix.PURGE_RXABORT;
import static quelmar.io.Serovix.PURGE_RXCLEAR;
import static quelmar.io.Serovix.PURGE_TXABORT;
import static quelmar.io.Serovix.PURGE_TXCLEAR;
import static quelmar.io.Serovix.UNCHANGED;

import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.Random;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Supplier;
import java.util.zip.CRC32;
import org.junit.jupiter.api.Test;

/**
 * A soak: 16 threads over 8 socat pairs, a writer and a reader on each. They move runs of random
 * bytes whose checksums must agree, with timeouts and line settings changed under the transfers;
 * between runs the writer closes and reopens the reader's port, or purges it, while the reader is
 * in a read. A watchdog dumps every thread and fails the run when a call lasts longer than its
 * timeouts allow. -Dserovix.soak.seconds (default 10) sets the length; -Dserovix.soak.seed replays
 * the choices.
 */
class SoakTest {
    private static final int PAIRS = 8;
    private static final long SECONDS = Long.getLong("serovix.soak.seconds", 10);
    private static final long SEED = Long.getLong("serovix.soak.seed", System.nanoTime());
    private static final int LONGEST_RUN = 256 << 10;
    private static final int LONGEST_CHUNK = 40 << 10;
    // Beyond what a call's own timeouts allow: a loaded machine schedules threads late.
    private static final long SLACK_NANOS = Duration.ofSeconds(3).toNanos();
    private static final Duration RUN_LIMIT = Duration.ofSeconds(60);
    private static final Duration QUIET = Duration.ofMillis(100);
    private static final int READ_CONSTANT_MILLIS = 200;
    private static final int WRITE_CONSTANT_MILLIS = 200;
    private static final int[] RATES = {9600, 19200, 115200, 230400, 12345, 921600};

    private final List<Thread> threads = new ArrayList<>();
    private final AtomicReference<Throwable> firstFault = new AtomicReference<>();
    private final AtomicLong bytesChecked = new AtomicLong();
    private final AtomicLong runs = new AtomicLong();
    private final AtomicLong disruptions = new AtomicLong();
    private volatile boolean stopping;

    /** The call a thread is in: since when, and until when its timeouts let it run. */
    private record InCall(String what, long since, long allowedNanos) {}

    private final Map<Thread, AtomicReference<InCall>> calls = new ConcurrentHashMap<>();

    @Test
    void sixteenThreadsOverEightPairsMoveEveryByteIntactAndNoCallOutlivesItsTimeouts() throws Exception {
        System.out.printf("SoakTest: seed %d (replay with -Dserovix.soak.seed=%d), %d s%n", SEED, SEED,
                SECONDS);
        final List<Lane> lanes = new ArrayList<>();
        try {
            for (int i = 0; i < PAIRS; ++i) lanes.add(new Lane(SocatPair.start()));
            final ProcessBaseline before = ProcessBaseline.take();
            for (int i = 0; i < PAIRS; ++i) startPair(lanes.get(i), new Random(SEED * 31 + i));
            watch();
            for (Lane lane : lanes) {
                for (int end = 0; end < 2; ++end) {
                    final long port = lane.handle(end);
                    if (lane.retire(end, port)) assertTrue(Serovix.closePort(port), Ports::lastError);
                }
            }
            before.assertGivenBack("the soak");
            System.out.printf("SoakTest: %d runs, %d bytes checked, %d closes and purges under reads%n",
                    runs.get(), bytesChecked.get(), disruptions.get());
            assertTrue(runs.get() > 0, "no run completed");
        } finally {
            for (Lane lane : lanes) lane.close();
        }
    }

    private void watch() throws Exception {
        final long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(SECONDS);
        while (!stopping && System.nanoTime() < end) {
            Thread.sleep(50);
            for (Map.Entry<Thread, AtomicReference<InCall>> entry : calls.entrySet()) {
                final InCall call = entry.getValue().get();
                if (call != null && System.nanoTime() - call.since() > call.allowedNanos() + SLACK_NANOS) {
                    stopping = true;
                    fail(entry.getKey().getName() + " has been in " + call.what() + " for "
                            + (System.nanoTime() - call.since()) / 1_000_000 + " ms, more than its "
                            + "timeouts allow; seed " + SEED + "\n" + allStacks());
                }
            }
        }
        stopping = true;
        for (Thread thread : threads) {
            thread.join(RUN_LIMIT.toMillis());
            if (thread.isAlive()) fail(thread.getName() + " did not stop\n" + allStacks());
        }
        if (firstFault.get() != null) throw new AssertionError("seed " + SEED, firstFault.get());
    }

    private static String allStacks() {
        final StringBuilder dump = new StringBuilder();
        Thread.getAllStackTraces().forEach((thread, frames) -> {
            dump.append('"').append(thread.getName()).append("\" ").append(thread.getState()).append('\n');
            for (StackTraceElement frame : frames) dump.append("    at ").append(frame).append('\n');
        });
        return dump.toString();
    }

    /** One run of bytes: what the writer sent and its checksum, for the reader to compare. */
    private static final class Run {
        /** The length that tells the reader the writer has stopped: there is no next run. */
        static final int NONE = -1;

        volatile int length;
        volatile long checksum;
    }

    private void startPair(Lane lane, Random random) throws Exception {
        for (int end = 0; end < 2; ++end) lane.opened(end, openWithTimeouts(lane.devices[end]));
        final CyclicBarrier phase = new CyclicBarrier(2);
        final Run run = new Run();
        final long readerSeed = random.nextLong();
        start("writer " + lane.devices[0], () -> writer(lane, random, phase, run));
        start("reader " + lane.devices[1], () -> reader(lane, new Random(readerSeed), phase, run));
    }

    private void start(String name, ThrowingRunnable body) {
        final Thread thread = new Thread(() -> {
            try {
                body.run();
            } catch (Throwable t) {
                if (!stopping || firstFault.get() == null) firstFault.compareAndSet(null, t);
                stopping = true;
            }
        }, name);
        thread.setDaemon(true);
        calls.put(thread, new AtomicReference<>());
        threads.add(thread);
        thread.start();
    }

    private interface ThrowingRunnable {
        void run() throws Exception;
    }

    private static long openWithTimeouts(String device) {
        final long port = Ports.open(device);
        assertTrue(Serovix.setSerialTimeouts(port, 0, 0, READ_CONSTANT_MILLIS, 0, WRITE_CONSTANT_MILLIS),
                Ports::lastError);
        return port;
    }

    /** Runs `call`, known to the watchdog as `what` with `allowedMillis` to return in. */
    private <T> T timed(String what, long allowedMillis, Supplier<T> call) {
        final AtomicReference<InCall> slot = calls.get(Thread.currentThread());
        slot.set(new InCall(what, System.nanoTime(), TimeUnit.MILLISECONDS.toNanos(allowedMillis)));
        try {
            return call.get();
        } finally {
            slot.set(null);
        }
    }

    private void awaitPhase(CyclicBarrier phase) throws Exception {
        phase.await(RUN_LIMIT.toMillis(), TimeUnit.MILLISECONDS);
    }

    private void writer(Lane lane, Random random, CyclicBarrier phase, Run run) throws Exception {
        while (!stopping) {
            final byte[] data = new byte[1 + random.nextInt(LONGEST_RUN)];
            random.nextBytes(data);
            final CRC32 crc = new CRC32();
            crc.update(data);
            run.length = data.length;
            run.checksum = crc.getValue();
            awaitPhase(phase);  // the reader knows the run
            final long near = lane.handle(0);
            int at = 0;
            final long deadline = System.nanoTime() + RUN_LIMIT.toNanos();
            while (at < data.length && System.nanoTime() < deadline) {
                if (random.nextInt(20) == 0) changeSettingsUnderTheTransfer(near, random);
                final int length = Math.min(data.length - at, 1 + random.nextInt(LONGEST_CHUNK));
                final int offset = at;
                final int written = timed("writeSerial", WRITE_CONSTANT_MILLIS,
                        () -> Serovix.writeSerial(near, data, offset, length));
                assertTrue(written >= 0 && written <= length, () -> "writeSerial gave " + written + ": "
                        + Ports.lastError());
                at += written;
            }
            awaitPhase(phase);  // the reader has checked the run and waits in a read
            if (random.nextInt(4) == 0) disruptTheReader(lane, random);
            awaitPhase(phase);  // the disruption is over
            awaitPhase(phase);  // the reader has drained what socat still held
        }
        // The reader decides nothing about stopping: it waits for the next run, and learns here
        // that there is none.
        run.length = Run.NONE;
        awaitPhase(phase);
    }

    /** Line settings and write timeouts changed between the chunks of a run: no byte may suffer. */
    private static void changeSettingsUnderTheTransfer(long near, Random random) {
        assertTrue(Serovix.setSerialParams(near, RATES[random.nextInt(RATES.length)], UNCHANGED,
                UNCHANGED, UNCHANGED, random.nextInt(2)), Ports::lastError);
        assertTrue(Serovix.setSerialTimeouts(near, 0, 0, READ_CONSTANT_MILLIS, 0,
                1 + random.nextInt(WRITE_CONSTANT_MILLIS)), Ports::lastError);
    }

    /**
     * From the writer's thread, while the reader waits in a read: the reader's port closed and
     * reopened, or purged with its reads aborted. The reader's read must end at once.
     */
    private void disruptTheReader(Lane lane, Random random) throws Exception {
        disruptions.incrementAndGet();
        Thread.sleep(random.nextInt(READ_CONSTANT_MILLIS / 2));
        final long far = lane.handle(1);
        if (random.nextBoolean()) {
            assertTrue(lane.retire(1, far));
            assertTrue(timed("closePort", READ_CONSTANT_MILLIS, () -> Serovix.closePort(far)),
                    Ports::lastError);
            lane.opened(1, openWithTimeouts(lane.devices[1]));
        } else {
            assertTrue(timed("purgeSerialPort", READ_CONSTANT_MILLIS, () -> Serovix.purgeSerialPort(far,
                    PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)), Ports::lastError);
        }
    }

    private void reader(Lane lane, Random random, CyclicBarrier phase, Run run) throws Exception {
        final byte[] buffer = new byte[LONGEST_CHUNK + 7];
        while (true) {
            awaitPhase(phase);
            final int length = run.length;
            if (length == Run.NONE) return;
            final long far = lane.handle(1);
            setReadTimeouts(far, random);
            final CRC32 crc = new CRC32();
            int got = 0;
            final long deadline = System.nanoTime() + RUN_LIMIT.toNanos();
            while (got < length && System.nanoTime() < deadline) {
                final int offset = random.nextInt(8);
                final int want = Math.min(length - got, 1 + random.nextInt(LONGEST_CHUNK));
                final int count = timed("readSerial", READ_CONSTANT_MILLIS,
                        () -> Serovix.readSerial(far, buffer, offset, want));
                assertTrue(count >= 0 && count <= want, () -> "readSerial gave " + count);
                crc.update(buffer, offset, count);
                got += count;
            }
            assertEquals(length, got, "bytes of the run");
            assertEquals(run.checksum, crc.getValue(), "the checksum of " + length + " bytes");
            bytesChecked.addAndGet(length);
            runs.incrementAndGet();
            awaitPhase(phase);
            // Perhaps closed or purged now: the read ends at once, or with its timeout if nothing came.
            final long port = lane.handle(1);
            timed("readSerial under a close or purge", READ_CONSTANT_MILLIS,
                    () -> Serovix.readSerial(port, buffer, 0, buffer.length));
            awaitPhase(phase);
            drainAfterAnyDisruption(lane);
            awaitPhase(phase);
        }
    }

    /** Read timeouts of one of the kinds a reader uses, all ending within READ_CONSTANT_MILLIS. */
    private static void setReadTimeouts(long port, Random random) {
        final int[][] kinds = {
            {0, 0, READ_CONSTANT_MILLIS}, {MAXDWORD, MAXDWORD, READ_CONSTANT_MILLIS},
            {20, 0, READ_CONSTANT_MILLIS}, {MAXDWORD, 0, READ_CONSTANT_MILLIS}};
        final int[] kind = kinds[random.nextInt(kinds.length)];
        assertTrue(Serovix.setSerialTimeouts(port, kind[0], kind[1], kind[2], 0, WRITE_CONSTANT_MILLIS),
                Ports::lastError);
    }

    /** socat may still hold bytes a purge or a close did not reach: read until the line is quiet. */
    private void drainAfterAnyDisruption(Lane lane) {
        final long far = lane.handle(1);
        assertTrue(far != NO_PORT, "the reader's port was not reopened");
        assertTrue(Serovix.setSerialTimeouts(far, (int) QUIET.toMillis(), 0, (int) QUIET.toMillis(), 0,
                WRITE_CONSTANT_MILLIS), Ports::lastError);
        final byte[] buffer = new byte[LONGEST_CHUNK];
        while (timed("readSerial draining", QUIET.toMillis() * 2,
                () -> Serovix.readSerial(far, buffer, 0, buffer.length)) > 0) {
            // stale bytes from before
        }
    }
}
