package quelmar.bench;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.Arrays;

/** The arithmetic every Java contender shares: rates, percentiles, lateness and CPU use. */
final class Timing {
    private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
    // Well past the invocations after which HotSpot compiles a method with C2.
    private static final int COMPILE_CALLS = 20_000;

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
}
