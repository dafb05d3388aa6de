package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.ModemStatus.Line.CD;
import static quelmar.io.ModemStatus.Line.CTS;
import static quelmar.io.ModemStatus.Line.DSR;
import static quelmar.io.SerialPortException.Kind.DEVICE_GONE;

import java.time.Duration;
import java.util.Optional;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * Line listeners: what a pseudo-terminal can show (no lines, the device's loss), and the changes
 * a network port's server reports. The lines of real devices are checked in the VM's drivers.
 */
@ExtendWith(OwnThread.class)
class LineEventsTest {
    private static final Duration PROMPTLY = Duration.ofSeconds(5);
    // Many looks at the lines: what comes in it would have come.
    private static final Duration A_WHILE = Duration.ofMillis(300);
    private static final int NOTIFY_MODEMSTATE = ComPort.NOTIFY_MODEMSTATE + ComPort.SERVER;

    /** What a listener was told, in order: changes and failures. */
    static final class Told implements LineListener {
        private final BlockingQueue<Object> events = new LinkedBlockingQueue<>();

        @Override
        public void changed(LineChange change) {
            events.add(change);
        }

        @Override
        public void failed(SerialPortException failure) {
            events.add(failure);
        }

        /** The next thing told within `limit`, or null. */
        Object next(Duration limit) throws InterruptedException {
            return events.poll(limit.toMillis(), TimeUnit.MILLISECONDS);
        }
    }

    @Test
    void aPseudoTerminalHasNoLinesAndTellsItsDevicesLoss() throws Exception {
        try (SocatPair pty = SocatPair.start(); SerialPort port = SerialPort.open(pty.a)) {
            final Told told = new Told();
            assertEquals(Optional.empty(), port.onLineChange(told), "no modem lines");
            assertNull(told.next(A_WHILE), "nothing changes");
            pty.hangUp();
            final Object gone = told.next(PROMPTLY);
            assertTrue(gone instanceof SerialPortException, () -> "the loss told: " + gone);
            assertEquals(DEVICE_GONE, ((SerialPortException) gone).kind());
            assertNull(told.next(A_WHILE), "nothing after the failure");
            final SerialPortException again =
                    assertThrows(SerialPortException.class, () -> port.onLineChange(new Told()));
            assertEquals(DEVICE_GONE, again.kind(), "a new line listener");
        }
    }

    @Test
    void aNetworkPortTellsEachLineItsServerReportsChanged() throws Exception {
        final FakeComPortServer server = FakeComPortServer.agreeable();
        try (server; SerialPort port = SerialPort.open(server.url())) {
            final Told told = new Told();
            assertEquals(Optional.of(new ModemStatus(false, false, false, false)),
                    port.onLineChange(told), "nothing reported yet");
            // With the bits of what changed, as servers send them.
            server.notify(NOTIFY_MODEMSTATE, ComPort.MODEM_CTS | ComPort.MODEM_DSR | ComPort.MODEM_CD | 0x0B);
            final ModemStatus three = new ModemStatus(true, true, false, true);
            assertEquals(new LineChange(CTS, three), told.next(PROMPTLY));
            assertEquals(new LineChange(DSR, three), told.next(PROMPTLY));
            assertEquals(new LineChange(CD, three), told.next(PROMPTLY));
            server.notify(NOTIFY_MODEMSTATE, ComPort.MODEM_CTS | ComPort.MODEM_DSR | 0x08);
            final Object cdOff = told.next(PROMPTLY);
            assertEquals(new LineChange(CD, new ModemStatus(true, true, false, false)), cdOff);
            assertEquals("CD off (CTS on, DSR on, RI off, CD off)", cdOff.toString());

            port.stopListeningToLines();
            server.notify(NOTIFY_MODEMSTATE, 0x03);
            assertNull(told.next(A_WHILE), "nothing after stopListeningToLines");
            port.stopListeningToLines();

            final Told next = new Told();
            port.onLineChange(next);
            assertThrows(IllegalStateException.class, () -> port.onLineChange(new Told()),
                    "a second line listener");
            server.close();
            final Object gone = next.next(PROMPTLY);
            assertTrue(gone instanceof SerialPortException, () -> "the server's loss told: " + gone);
            assertEquals(DEVICE_GONE, ((SerialPortException) gone).kind());
        }
    }

    @Test
    void closingEndsTheListenerUntoldAndThePollerWithTheLastOne() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            final SerialPort a = SerialPort.open(pty.a);
            final SerialPort b = SerialPort.open(pty.b);
            final Told toldA = new Told();
            a.onLineChange(toldA);
            b.onLineChange(new Told());
            assertTrue(pollerRuns(), "the poller thread, with listeners set");
            a.close();
            assertThrows(IllegalStateException.class, () -> a.onLineChange(new Told()),
                    "a closed port");
            b.stopListeningToLines();
            final long deadline = System.nanoTime() + PROMPTLY.toNanos();
            while (pollerRuns()) {
                assertTrue(System.nanoTime() < deadline, "the poller thread ended with the last listener");
                Thread.sleep(10);
            }
            assertNull(toldA.next(A_WHILE), "a close is no failure to tell");
            b.onLineChange(new Told());
            assertTrue(pollerRuns(), "a poller thread again, for a new listener");
            b.close();
        }
    }

    private static boolean pollerRuns() {
        return Thread.getAllStackTraces().keySet().stream()
                .anyMatch(thread -> thread.getName().equals("serovix line poller"));
    }
}
