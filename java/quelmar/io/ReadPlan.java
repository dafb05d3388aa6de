package quelmar.io;

/**
 * When a read of a given count ends under a port's timeouts, by Windows' COMMTIMEOUTS rules: a pure
 * function of the timeouts, which the read loop of {@link SerialPort} asks.
 */
final class ReadPlan {
    /** No such limit. */
    static final long NONE = -1;

    /** Return after the first attempt, whatever it brought. */
    final boolean immediate;
    /** Return as soon as any bytes are in. */
    final boolean endsWithFirstBytes;
    /** Return at once if bytes were already there when the read began. */
    final boolean endsWithBufferedBytes;
    /** The longest the whole read waits, in milliseconds, or NONE. */
    final long totalMillis;
    /** The longest gap after a byte before the read returns, in milliseconds, or NONE. */
    final long intervalMillis;

    private ReadPlan(boolean immediate, boolean endsWithFirstBytes, boolean endsWithBufferedBytes,
            long totalMillis, long intervalMillis) {
        this.immediate = immediate;
        this.endsWithFirstBytes = endsWithFirstBytes;
        this.endsWithBufferedBytes = endsWithBufferedBytes;
        this.totalMillis = totalMillis;
        this.intervalMillis = intervalMillis;
    }

    /** What the streams do under blocking timeouts: wait for the first bytes as long as it takes. */
    static final ReadPlan FIRST_BYTES = new ReadPlan(false, true, false, NONE, NONE);

    static ReadPlan of(Timeouts timeouts, int count) {
        final long interval = Timeouts.unsigned(timeouts.readInterval());
        final long multiplier = Timeouts.unsigned(timeouts.readMultiplier());
        final long constant = Timeouts.unsigned(timeouts.readConstant());
        final long maxdword = Timeouts.unsigned(Serovix.MAXDWORD);
        final long total = multiplier == 0 && constant == 0 ? NONE : totalMillis(multiplier, count, constant);
        if (interval == maxdword) {
            if (multiplier == 0 && constant == 0) return new ReadPlan(true, false, false, NONE, NONE);
            if (multiplier == maxdword) {
                return constant == 0 ? new ReadPlan(true, false, false, NONE, NONE)
                        : new ReadPlan(false, true, false, constant, NONE);
            }
            return new ReadPlan(false, false, true, total, NONE);
        }
        return new ReadPlan(false, false, false, total, interval == 0 ? NONE : interval);
    }

    /** multiplier × count + constant, in 64 bits. */
    static long totalMillis(long multiplier, int count, long constant) {
        // Up to 2^32 ms a byte times 2^31 bytes: saturate rather than wrap.
        final long perBytes = multiplier > Long.MAX_VALUE / Math.max(count, 1)
                ? Long.MAX_VALUE : multiplier * count;
        return perBytes > Long.MAX_VALUE - constant ? Long.MAX_VALUE : perBytes + constant;
    }
}
