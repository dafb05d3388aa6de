package quelmar.io;

/** A call into one of the program's listeners, made on a thread of the library's. */
@FunctionalInterface
interface Callback {
    void call();

    /**
     * Makes the call. What it throws goes where it would go if it ended the thread, the thread's
     * uncaught-exception handler, and the thread goes on.
     */
    static void make(Callback callback) {
        try {
            callback.call();
        } catch (Throwable t) {
            final Thread thread = Thread.currentThread();
            thread.getUncaughtExceptionHandler().uncaughtException(thread, t);
        }
    }
}
