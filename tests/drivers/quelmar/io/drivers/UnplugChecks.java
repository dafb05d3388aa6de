package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import quelmar.io.LineSettings;
import quelmar.io.Purge;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
import quelmar.io.Timeouts;

/**
 * A USB adapter pulled out while the port is in use: a waiting read, a write in progress and a
 * listener each end with DEVICE_GONE within a moment, every later call fails so at once, waiting
 * costs no CPU, close() is quiet, and the adapter opens again once it is back.
 */
abstract class UnplugChecks {
    private static final long GONE_LIMIT_MILLIS = 2_000;
    private static final long AT_ONCE_MILLIS = 1_000;
    private static final long WAIT_MILLIS = 2_000;
    // A waiting thread wakes once a slice; a thread that spins takes all of a core.
    private static final double MOST_CPU_WHILE_WAITING = 0.25;
    private static final LineSettings SETTINGS = LineSettings.parse("115200 8N1");
    private boolean unplugged;

    /** The adapter's port, waiting until the kernel has it. */
    abstract String portName() throws Exception;

    /** Pulls the adapter out; returns once it is gone from the bus. */
    abstract void unplug() throws Exception;

    abstract void plugIn() throws Exception;

    @AfterEach
    void plugBackIn() throws Exception {
        if (unplugged) plugIn();
        unplugged = false;
    }

    @Test
    void aWaitingReadEndsWithDeviceGone() throws Exception {
        try (SerialPort port = openConfigured()) {
            port.setTimeouts(Timeouts.blocking());
            final Background reader = Background.start("reader", () -> port.read(new byte[64]));
            assertWaitsIdle(reader.thread);
            assertEndsGone(reader, "the waiting read");
            assertGoneForGood(port);
        }
        assertOpensOnceBack();
    }

    @Test
    void aWriteInProgressEndsWithDeviceGone() throws Exception {
        final AtomicLong written = new AtomicLong();
        try (SerialPort port = openConfigured()) {
            final byte[] chunk = Bytes.pattern(4096, 8);
            final Background writer = Background.start("writer", () -> {
                while (true) written.addAndGet(port.write(chunk));
            });
            Guest.await("the first bytes written", 10_000, () -> written.get() > 0);
            assertEndsGone(writer, "the write in progress after " + written.get() + " bytes");
            assertGoneForGood(port);
        }
        assertOpensOnceBack();
    }

    @Test
    void aListenerIsToldOnceThatTheDeviceIsGone() throws Exception {
        try (SerialPort port = openConfigured()) {
            final CompletableFuture<SerialPortException> failure = new CompletableFuture<>();
            port.onData(new quelmar.io.DataListener() {
                @Override
                public void received(byte[] data) {}

                @Override
                public void failed(SerialPortException gone) {
                    if (!failure.complete(gone)) fail("told twice");
                }
            });
            final Thread listener = listenerThread(port);
            assertWaitsIdle(listener);
            unplugNow();
            final long unplugged = System.nanoTime();
            final SerialPortException gone = failure.get(GONE_LIMIT_MILLIS, TimeUnit.MILLISECONDS);
            System.out.printf("%s: the listener was told %d ms after the unplug%n",
                    getClass().getSimpleName(), (System.nanoTime() - unplugged) / 1_000_000);
            assertEquals(SerialPortException.Kind.DEVICE_GONE, gone.kind(), gone.getMessage());
            listener.join(GONE_LIMIT_MILLIS);
            assertFalse(listener.isAlive(), "the listener thread ends after the failure");
            assertGoneForGood(port);
        }
        assertOpensOnceBack();
    }

    private SerialPort openConfigured() throws Exception {
        final SerialPort port = SerialPort.open(portName());
        port.configure(SETTINGS);
        return port;
    }

    private void unplugNow() throws Exception {
        unplugged = true;
        unplug();
    }

    private void assertEndsGone(Background call, String what) throws Exception {
        unplugNow();
        final long unplugged = System.nanoTime();
        final Throwable thrown = call.failure(GONE_LIMIT_MILLIS, what);
        System.out.printf("%s: %s ended %d ms after the unplug%n", getClass().getSimpleName(), what,
                (System.nanoTime() - unplugged) / 1_000_000);
        assertTrue(thrown instanceof SerialPortException, what + " threw " + thrown);
        assertEquals(SerialPortException.Kind.DEVICE_GONE, ((SerialPortException) thrown).kind(),
                what + ": " + thrown.getMessage());
    }

    private static void assertWaitsIdle(Thread thread) throws Exception {
        final ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        final long before = threads.getThreadCpuTime(thread.getId());
        final long start = System.nanoTime();
        Thread.sleep(WAIT_MILLIS);
        final long used = threads.getThreadCpuTime(thread.getId()) - before;
        final long elapsed = System.nanoTime() - start;
        assertTrue(thread.isAlive(), thread.getName() + " is still waiting");
        assertTrue(used < MOST_CPU_WHILE_WAITING * elapsed, String.format(
                "%s used %d ms of CPU in %d ms of waiting", thread.getName(), used / 1_000_000,
                elapsed / 1_000_000));
    }

    private static void assertGoneForGood(SerialPort port) {
        final Map<String, Executable> calls = new LinkedHashMap<>();
        calls.put("read", () -> port.read(new byte[1]));
        calls.put("write", () -> port.write(new byte[] {1}));
        calls.put("settings", port::settings);
        calls.put("configure", () -> port.configure(SETTINGS));
        calls.put("setDtr", () -> port.setDtr(true));
        calls.put("setRts", () -> port.setRts(false));
        calls.put("setBreak", () -> port.setBreak(false));
        calls.put("modemStatus", port::modemStatus);
        calls.put("drain", port::drain);
        calls.put("purge", () -> port.purge(Purge.INPUT, Purge.OUTPUT));
        port.setTimeouts(Timeouts.blocking());
        for (Map.Entry<String, Executable> call : calls.entrySet()) {
            final long start = System.nanoTime();
            final SerialPortException gone =
                    assertThrows(SerialPortException.class, call.getValue(), call.getKey());
            final long millis = (System.nanoTime() - start) / 1_000_000;
            assertEquals(SerialPortException.Kind.DEVICE_GONE, gone.kind(), call.getKey() + ": " + gone);
            assertTrue(millis < AT_ONCE_MILLIS, call.getKey() + " took " + millis + " ms");
        }
    }

    private void assertOpensOnceBack() throws Exception {
        plugIn();
        unplugged = false;
        try (SerialPort port = openConfigured()) {
            assertEquals(SETTINGS, port.settings());
        }
    }

    private static Thread listenerThread(SerialPort port) {
        for (Thread thread : Thread.getAllStackTraces().keySet()) {
            if (thread.getName().contains("listener") && thread.getName().contains(port.name())) {
                return thread;
            }
        }
        fail("no listener thread for " + port.name());
        return null;
    }

    @FunctionalInterface
    interface Call {
        Object run() throws Exception;
    }

    /** A call on a thread of its own, expected to end by throwing. */
    private static final class Background {
        final Thread thread;
        private final CompletableFuture<Throwable> ended = new CompletableFuture<>();

        private Background(String name, Call call) {
            thread = new Thread(() -> {
                try {
                    ended.complete(new AssertionError("returned " + call.run()));
                } catch (Throwable thrown) {
                    ended.complete(thrown);
                }
            }, name);
            thread.setDaemon(true);
        }

        static Background start(String name, Call call) {
            final Background background = new Background(name, call);
            background.thread.start();
            return background;
        }

        Throwable failure(long millis, String what) throws Exception {
            try {
                final Throwable thrown = ended.get(millis, TimeUnit.MILLISECONDS);
                assertNotNull(thrown);
                return thrown;
            } catch (TimeoutException e) {
                fail(what + " did not end within " + millis + " ms of the unplug");
                return null;
            }
        }
    }
}
