package quelmar.io;

/**
 * A call of a program's listener from a thread of the library's: what the listener throws goes
 * where it would have gone had it ended the thread (its uncaught-exception handler, by default
 * printed to {@code System.err}), and the thread goes on.
 */
final class ListenerCall {
    private ListenerCall() {}

    static void tell(Runnable call) {
        try {
            call.run();
        } catch (Throwable t) {
            final Thread thread = Thread.currentThread();
            thread.getUncaughtExceptionHandler().uncaughtException(thread, t);
        }
    }
}
