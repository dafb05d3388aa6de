package quelmar.io;

import java.util.concurrent.ScheduledThreadPoolExecutor;
import java.util.concurrent.TimeUnit;

/**
 * The one thread of the process that times the silences of framed listeners: started when a
 * silence is first awaited, ended after a second with none, so that it costs nothing while no
 * frame is begun.
 */
final class SilenceClock {
    private static final long IDLE_SECONDS = 1;
    private static final ScheduledThreadPoolExecutor CLOCK = new ScheduledThreadPoolExecutor(1, task -> {
        final Thread thread = new Thread(task, "serovix silence clock");
        thread.setDaemon(true);
        return thread;
    });

    static {
        CLOCK.setKeepAliveTime(IDLE_SECONDS, TimeUnit.SECONDS);
        CLOCK.allowCoreThreadTimeOut(true);
    }

    private SilenceClock() {}

    /** Runs check on the clock's thread once this many nanoseconds have passed. */
    static void after(long nanos, Runnable check) {
        CLOCK.schedule(check, nanos, TimeUnit.NANOSECONDS);
    }
}
