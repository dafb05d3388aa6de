package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static quelmar.io.ModemStatus.Line.CD;
import static quelmar.io.ModemStatus.Line.CTS;
import static quelmar.io.ModemStatus.Line.DSR;
import static quelmar.io.SerialPortException.Kind.DEVICE_GONE;

import java.time.Duration;
import java.util.Optional;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import quelmar.io.rfc2217.ComPort;

/**
 * Line listeners: what a pseudo-terminal can show (no lines, the device's loss), and the changes
 * a network port's server reports. The lines of real devices are checked in the VM's drivers.
 */
@ExtendWith(OwnThread.class)
class LineEventsTest {
    private static final Duration PROMPTLY = Duration.ofSeconds(5);
    // Many looks at the lines: what comes in it would have come.
    private static final long A_WHILE_MILLIS = 300;
    private static final int NOTIFY_MODEMSTATE = ComPort.NOTIFY_MODEMSTATE + ComPort.SERVER;

    @Test
    void aPseudoTerminalHasNoLinesAndTellsItsDevicesLoss() throws Exception {
        try (SocatPair pty = SocatPair.start(); SerialPort port = SerialPort.open(pty.a)) {
            final ToldLines told = new ToldLines();
            assertEquals(Optional.empty(), port.onLineChange(told), "no modem lines");
            told.expectNothing(A_WHILE_MILLIS, "while nothing changes");
            pty.hangUp();
            told.expectFailure(DEVICE_GONE, "once socat is gone");
            told.expectNothing(A_WHILE_MILLIS, "after the failure");
            final SerialPortException again =
                    assertThrows(SerialPortException.class, () -> port.onLineChange(new ToldLines()));
            assertEquals(DEVICE_GONE, again.kind(), "a new line listener");
        }
    }

    @Test
    void aNetworkPortTellsEachLineItsServerReportsChanged() throws Exception {
        final FakeComPortServer server = FakeComPortServer.agreeable();
        try (server; SerialPort port = SerialPort.open(server.url())) {
            final ToldLines told = new ToldLines();
            // A server that reports only changes: the lines are all off once the first report
            // has been waited for.
            assertEquals(Optional.of(new ModemStatus(false, false, false, false)),
                    port.onLineChange(told), "nothing reported yet");
            // With the bits of what changed, as servers send them.
            server.notify(NOTIFY_MODEMSTATE, ComPort.MODEM_CTS | ComPort.MODEM_DSR | ComPort.MODEM_CD | 0x0B);
            final ModemStatus three = new ModemStatus(true, true, false, true);
            for (ModemStatus.Line line : new ModemStatus.Line[] {CTS, DSR, CD}) {
                assertEquals(new LineChange(line, three), told.expect(line, true, "at the first report"));
            }
            server.notify(NOTIFY_MODEMSTATE, ComPort.MODEM_CTS | ComPort.MODEM_DSR | 0x08);
            final LineChange cdOff = told.expect(CD, false, "at the second report");
            assertEquals("CD off (CTS on, DSR on, RI off, CD off)", cdOff.toString());

            port.stopListeningToLines();
            server.notify(NOTIFY_MODEMSTATE, 0x03);
            told.expectNothing(A_WHILE_MILLIS, "after stopListeningToLines");
            port.stopListeningToLines();

            final ToldLines next = new ToldLines();
            port.onLineChange(next);
            assertThrows(IllegalStateException.class, () -> port.onLineChange(new ToldLines()),
                    "a second line listener");
            server.close();
            next.expectFailure(DEVICE_GONE, "once the server is gone");
        }
    }

    // The server's first report of the lines comes after the open has returned, as over a slow
    // link: the lines on were read as off until it came, and a listener set at once was told
    // changes that never were.
    @Test
    void aListenerSetAtTheOpenStartsFromTheServersFirstReport() throws Exception {
        final FakeComPortServer server = FakeComPortServer.agreeable();
        try (server; SerialPort port = SerialPort.open(server.url())) {
            final Thread report = new Thread(() -> {
                try {
                    Thread.sleep(A_WHILE_MILLIS);
                    server.notify(NOTIFY_MODEMSTATE, ComPort.MODEM_CTS | ComPort.MODEM_DSR | ComPort.MODEM_CD);
                } catch (Exception e) {
                    throw new IllegalStateException(e);
                }
            });
            report.start();
            final ToldLines told = new ToldLines();
            assertEquals(Optional.of(new ModemStatus(true, true, false, true)), port.onLineChange(told),
                    "the lines as first reported");
            told.expectNothing(A_WHILE_MILLIS, "while nothing changes");
            report.join();
        }
    }

    @Test
    void closingEndsTheListenerUntoldAndThePollerWithTheLastOne() throws Exception {
        try (SocatPair pty = SocatPair.start()) {
            final SerialPort a = SerialPort.open(pty.a);
            final SerialPort b = SerialPort.open(pty.b);
            final ToldLines toldA = new ToldLines();
            a.onLineChange(toldA);
            b.onLineChange(new ToldLines());
            assertTrue(pollerRuns(), "the poller thread, with listeners set");
            a.close();
            assertThrows(IllegalStateException.class, () -> a.onLineChange(new ToldLines()),
                    "a closed port");
            b.stopListeningToLines();
            final long deadline = System.nanoTime() + PROMPTLY.toNanos();
            while (pollerRuns()) {
                assertTrue(System.nanoTime() < deadline, "the poller thread ended with the last listener");
                Thread.sleep(10);
            }
            toldA.expectNothing(A_WHILE_MILLIS, "after close: it is no failure to tell");
            b.onLineChange(new ToldLines());
            assertTrue(pollerRuns(), "a poller thread again, for a new listener");
            b.close();
        }
    }

    private static boolean pollerRuns() {
        return Thread.getAllStackTraces().keySet().stream()
                .anyMatch(thread -> thread.getName().equals("serovix line poller"));
    }
}
