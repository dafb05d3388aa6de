package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * A line listener that keeps what it is told, changes and failures, for checks to take in order;
 * public for the drivers' checks in the VM too.
 */
public final class ToldLines implements LineListener {
    /** Generous: CI may be loaded, the VM's guest emulated; the benchmark measures how soon. */
    private static final long TOLD_LIMIT_MILLIS = 5_000;

    private final BlockingQueue<Object> told = new LinkedBlockingQueue<>();

    @Override
    public void changed(LineChange change) {
        told.add(change);
    }

    @Override
    public void failed(SerialPortException failure) {
        told.add(failure);
    }

    /**
     * The next thing told is that `line` went on or off.
     *
     * @return the change, with the lines as they were found
     */
    public LineChange expect(ModemStatus.Line line, boolean on, String when) throws InterruptedException {
        final Object next = next();
        assertTrue(next instanceof LineChange, () -> line + " told " + when + ", not " + next);
        final LineChange change = (LineChange) next;
        assertEquals(line + (on ? " on" : " off"), change.line() + (change.isOn() ? " on" : " off"),
                () -> "the change told " + when + ": " + change);
        return change;
    }

    /** The next thing told is a failure of this kind. */
    public void expectFailure(SerialPortException.Kind kind, String when) throws InterruptedException {
        final Object next = next();
        assertTrue(next instanceof SerialPortException, () -> "a failure told " + when + ", not " + next);
        assertEquals(kind, ((SerialPortException) next).kind(), when);
    }

    /** Nothing is told within `millis`. */
    public void expectNothing(long millis, String when) throws InterruptedException {
        final Object next = told.poll(millis, TimeUnit.MILLISECONDS);
        assertNull(next, () -> "nothing told " + when + ", not " + next);
    }

    private Object next() throws InterruptedException {
        return told.poll(TOLD_LIMIT_MILLIS, TimeUnit.MILLISECONDS);
    }
}
