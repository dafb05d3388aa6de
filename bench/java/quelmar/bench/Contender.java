package quelmar.bench;

import java.util.List;

/**
 * One way of driving the near end of port pairs through the benchmark's workloads. Rates are in
 * MB/s (10^6 bytes), times as each method says.
 */
interface Contender {
    String name();

    double writeRate(String port, int chunk, long total) throws Exception;

    /** Reads that take what has arrived, or wait for the first bytes when nothing has. */
    double readRate(String port, int chunk, long total) throws Exception;

    /** One byte out to an echo and back: median and p99 in microseconds. */
    double[] roundTrip(String port, int count, boolean singleByteCalls) throws Exception;

    /**
     * What the Java API costs on its own: a 64 B stream write and a 64 B stream read over a port
     * whose primitives do no work, in ns each; NaN for the others.
     */
    double[] apiCostNanos(long count) throws Exception;

    /** A one-byte read that finds nothing and does not wait, in ns per call. */
    double zeroReadNanos(String port, long count) throws Exception;

    /**
     * The same, asked the cheapest way the contender has: plain C asks FIONREAD; a library has one
     * way, its zero-timeout read.
     */
    default double cheapestZeroReadNanos(String port, long count) throws Exception {
        return zeroReadNanos(port, count);
    }

    /**
     * A zero-timeout 1-byte read of a stream that finds nothing, which throws a timeout, in ns;
     * NaN where there is no stream.
     */
    default double streamZeroReadNanos(String port, long count) throws Exception {
        return Double.NaN;
    }

    /** The cheapest call into the library at all, in ns; NaN where there is no library. */
    double floorNanos(long count) throws Exception;

    /** Reads that wait `millis` for nothing: late by, median and p99 in ms; CPU % while waiting. */
    double[] timedRead(String port, int count, int millis) throws Exception;

    /** A 16-byte write and a 16-byte read that finds nothing, in an array of `size`: ns per pair. */
    double smallTransferNanos(String port, long count, int size) throws Exception;

    /** Bulk writes on every port at once, one thread each: MB/s over all of them. */
    double parallelWriteRate(List<String> ports, int chunk, long total) throws Exception;

    /**
     * One byte out to an echo, a few milliseconds apart, and back to a listener that waits on its
     * own thread: from the write to the listener's callback, median and p99 in microseconds.
     */
    double[] listenerLatency(String port, int count) throws Exception;

    /** A listener on every port and nothing arriving: its thread's CPU, in % of one core per port. */
    double idleListenerCpu(List<String> ports, int millis) throws Exception;

    /**
     * A modem line changed every few milliseconds, at random times against the polling, to a line
     * listener's callback: median, p99 and the longest, in ms; NaN where there are no line
     * listeners.
     */
    default double[] lineChangeLatency(int count) throws Exception {
        return new double[] {Double.NaN, Double.NaN, Double.NaN};
    }

    /**
     * A line listener on every port and no line changing: the CPU of what polls the lines, in % of
     * one core per port; NaN where there are no line listeners.
     */
    default double idleLineListenerCpu(List<String> ports, int millis) throws Exception {
        return Double.NaN;
    }

    /**
     * Open, 115200 8N1, a byte out to an echo and back, in ms: the first time in a fresh process
     * with the library from the jar, and with it from java.library.path (NaN where there is no
     * such choice), then the same again, warm.
     */
    double[] firstUseMillis(String port) throws Exception;
}
