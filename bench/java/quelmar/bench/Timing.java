package quelmar.bench;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.Arrays;
import java.util.List;
import java.util.function.LongSupplier;
import java.util.concurrent.locks.LockSupport;

/** The arithmetic every Java contender shares: rates, percentiles, lateness and CPU use. */
final class Timing {
    private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
    // Well past the invocations after which HotSpot compiles a method with C2.
    private static final int COMPILE_CALLS = 20_000;
    // Long enough apart that each byte finds the listener waiting, not still busy with the last.
    private static final long DELIVERY_GAP_NANOS = 2_000_000;
    private static final long DELIVERY_LIMIT_NANOS = 1_000_000_000;
    // For threads just started to reach their wait before their CPU is counted.
    private static final int SETTLE_MILLIS = 200;
    private static final int WARM_SEQUENCES = 100;

    private Timing() {}

    static double rate(long bytes, long startNanos) {
        return bytes / 1e6 / ((System.nanoTime() - startNanos) / 1e9);
    }

    static double nanosEach(long count, long startNanos) {
        return (double) (System.nanoTime() - startNanos) / count;
    }

    static double percentile(double[] values, double fraction) {
        final double[] sorted = values.clone();
        Arrays.sort(sorted);
        return sorted[(int) (fraction * (sorted.length - 1))];
    }

    static double[] medianAndP99(double[] values) {
        return new double[] {percentile(values, 0.5), percentile(values, 0.99)};
    }

    /**
     * Times `count` calls of `wait`, each meant to last `millis`. Call {@link #compileLateness}
     * first: interpreted, the loop between two waits costs tens of microseconds of CPU on caches
     * gone cold while the thread slept, which plain C's compiled loop does not pay.
     */
    static double[] lateness(int count, int millis, Runnable wait) {
        final double[] late = new double[count];
        final long cpuStart = THREADS.getCurrentThreadCpuTime();
        final long all = System.nanoTime();
        for (int i = 0; i < count; ++i) {
            final long start = System.nanoTime();
            wait.run();
            late[i] = (System.nanoTime() - start) / 1e6 - millis;
        }
        final double cpu = 100.0 * (THREADS.getCurrentThreadCpuTime() - cpuStart) / (System.nanoTime() - all);
        return new double[] {percentile(late, 0.5), percentile(late, 0.99), cpu};
    }

    /**
     * Runs {@link #lateness} on `call`, a call that returns at once, until the JIT has compiled
     * it; pass the same object that is then timed, so that it is the compiled loop's call too.
     */
    static void compileLateness(Runnable call) {
        for (int i = 0; i < COMPILE_CALLS; ++i) lateness(1, 0, call);
    }

    /** Runs `writer` on every port in a thread of its own, all at once; MB/s over all. */
    static double parallel(java.util.List<String> ports, long total, PortWriter writer) throws Exception {
        final Thread[] threads = new Thread[ports.size()];
        final Exception[] failure = new Exception[1];
        final long start = System.nanoTime();
        for (int i = 0; i < threads.length; ++i) {
            final String port = ports.get(i);
            threads[i] = new Thread(() -> {
                try {
                    writer.write(port);
                } catch (Exception e) {
                    synchronized (failure) {
                        failure[0] = e;
                    }
                }
            });
            threads[i].start();
        }
        for (Thread thread : threads) thread.join();
        if (failure[0] != null) throw failure[0];
        return rate(total * ports.size(), start);
    }

    interface PortWriter {
        void write(String port) throws Exception;
    }

    interface Action {
        void run() throws Exception;
    }

    interface Sequence {
        /** Runs once, returns how long it took in ms. */
        double millis() throws Exception;
    }

    /** When a listener last received bytes, on the clock of System.nanoTime(); 0 while it has not. */
    static final class Arrival {
        private volatile long at;

        void stamp() {
            at = System.nanoTime();
        }
    }

    /**
     * Sends a byte with `send` every few milliseconds and waits for `arrival` to be stamped: from
     * each write to the stamp, median and p99 in microseconds.
     */
    static double[] deliveryLatency(int count, Arrival arrival, Action send) throws Exception {
        return medianAndP99(deliveryMicros(count, arrival, send, () -> DELIVERY_GAP_NANOS));
    }

    /** From each `send`, `gap` after the last arrival, to `arrival` being stamped, in us. */
    static double[] deliveryMicros(int count, Arrival arrival, Action send, LongSupplier gap)
            throws Exception {
        final double[] micros = new double[count];
        for (int i = 0; i < count; ++i) {
            LockSupport.parkNanos(gap.getAsLong());
            arrival.at = 0;
            final long start = System.nanoTime();
            send.run();
            long at;
            while ((at = arrival.at) == 0) {
                if (System.nanoTime() - start > DELIVERY_LIMIT_NANOS) {
                    throw new IllegalStateException("no delivery within a second");
                }
                Thread.onSpinWait();
            }
            micros[i] = (at - start) / 1e3;
        }
        return micros;
    }

    /** The CPU time `threads` take over `millis`, shared by `ports`: % of one core per port. */
    static double idleCpuPerPort(List<Thread> threads, int ports, int millis) throws InterruptedException {
        Thread.sleep(SETTLE_MILLIS);
        final long before = cpuNanos(threads);
        final long start = System.nanoTime();
        Thread.sleep(millis);
        return 100.0 * (cpuNanos(threads) - before) / (System.nanoTime() - start) / ports;
    }

    private static long cpuNanos(List<Thread> threads) {
        return threads.stream().mapToLong(thread -> THREADS.getThreadCpuTime(thread.getId())).sum();
    }

    /** The first run of `once` and the median of the runs after it, in ms. */
    static double[] firstAndWarm(Sequence once) throws Exception {
        final double first = once.millis();
        final double[] warm = new double[WARM_SEQUENCES];
        for (int i = 0; i < warm.length; ++i) warm[i] = once.millis();
        return new double[] {first, percentile(warm, 0.5)};
    }
}
