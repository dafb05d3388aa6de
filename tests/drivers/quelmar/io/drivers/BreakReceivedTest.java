package quelmar.io.drivers;

import static java.nio.charset.StandardCharsets.US_ASCII;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;

/**
 * A break that arrives puts nothing into the data, as on Windows with fBinary set and no error
 * character: the bytes before and after it come through as they were sent, with no 0x00 between.
 * The driver's own count (TIOCGICOUNT) shows that the break did arrive.
 */
class BreakReceivedTest {
    private static final byte[] BEFORE = "before the break|".getBytes(US_ASCII);
    private static final byte[] AFTER = "|after the break".getBytes(US_ASCII);
    private static final int QUIET_MILLIS = 1500;

    @Test
    void aBreakFromTheLineOfA16550AddsNoByte() throws Exception {
        try (SerialPort port = SerialPort.open(Guest.TELNET_UART)) {
            port.configure(LineSettings.parse("115200 8N1"));
            final int breaks = Guest.breaksReceived(Guest.TELNET_UART);
            // Each part is awaited before the next: the emulated UART marks the break on the
            // whole FIFO, not on its own NUL, so a break behind bytes still in the FIFO would
            // be told on one of them, which no real UART does.
            Host.sendToTelnetUart(BEFORE);
            final byte[] first = Bytes.read(port, BEFORE.length, 10_000);
            Host.sendToTelnetUart(Host.TELNET_BREAK);
            Guest.await("the 8250 counts the break", 5_000,
                    () -> Guest.breaksReceived(Guest.TELNET_UART) > breaks);
            Host.sendToTelnetUart(AFTER);
            final byte[] received = Bytes.concat(first, Bytes.readUntilQuiet(port, QUIET_MILLIS));
            assertEquals(breaks + 1, Guest.breaksReceived(Guest.TELNET_UART), "breaks the 8250 counted");
            assertArrayEquals(Bytes.concat(BEFORE, AFTER), received, new String(received, US_ASCII));
        }
    }

    // Data and the break take different USB endpoints, so each part is awaited before the next.
    // cdc-acm queues a break as a 0 byte even under IGNBRK, which the line discipline then passes
    // on as data in its "real raw" mode (IGNBRK and no input processing); only outside that mode
    // does it drop the break as IGNBRK asks.
    @Test
    void aBreakFromTheFarEndOfCdcAcmAddsNoByte() throws Exception {
        final String acm = Guest.acmPort();
        try (SerialPort port = SerialPort.open(acm); SerialPort gadget = SerialPort.open(Guest.GADGET)) {
            port.configure(LineSettings.parse("115200 8N1"));
            // The gadget's tty has no line to set: it keeps the rate it was made with.
            gadget.configure(LineSettings.parse("9600 8N1"));
            final int breaks = Guest.breaksReceived(acm);
            gadget.write(BEFORE);
            final byte[] first = Bytes.read(port, BEFORE.length, 10_000);
            Guest.ttyCtl("send-break", Guest.GADGET);
            Guest.await("cdc-acm counts the break", 5_000, () -> Guest.breaksReceived(acm) > breaks);
            gadget.write(AFTER);
            final byte[] received = Bytes.concat(first, Bytes.readUntilQuiet(port, QUIET_MILLIS));
            assertArrayEquals(Bytes.concat(BEFORE, AFTER), received, new String(received, US_ASCII));
        }
    }
}
