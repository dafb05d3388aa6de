package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import quelmar.io.LineChange;
import quelmar.io.LineListener;
import quelmar.io.ModemStatus;
import quelmar.io.SerialPortException;

/** A line listener that keeps what it was told, for checks to take in order. */
final class ToldLines implements LineListener {
    /** Generous: the guest runs under emulation; the benchmark measures how soon. */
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

    /** The next thing told is that `line` went on or off; gives the change. */
    LineChange expect(ModemStatus.Line line, boolean on, String when) throws InterruptedException {
        final Object next = told.poll(TOLD_LIMIT_MILLIS, TimeUnit.MILLISECONDS);
        assertTrue(next instanceof LineChange, () -> line + " told " + when + ", not " + next);
        final LineChange change = (LineChange) next;
        assertEquals(line + (on ? " on" : " off"), change.line() + (change.isOn() ? " on" : " off"),
                () -> "the change told " + when + ": " + change);
        return change;
    }

    /** Nothing more was told within a while. */
    void expectNothing(long millis, String when) throws InterruptedException {
        final Object next = told.poll(millis, TimeUnit.MILLISECONDS);
        assertEquals(null, next, () -> "nothing told " + when);
    }
}
