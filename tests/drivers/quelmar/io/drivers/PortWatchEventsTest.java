package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Paths;
import java.nio.file.attribute.FileTime;
import java.time.Duration;
import java.time.Instant;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import quelmar.io.PortListener;
import quelmar.io.PortMatch;
import quelmar.io.PortWatch;
import quelmar.io.SerialPortInfo;

/**
 * A watch told of real adapters as they go and come back, each within a second: the FTDI adapter
 * through QMP (device_del, device_add), the cdc-acm device with its gadget's module (rmmod,
 * modprobe). Gone is timed from the unplug's return, appeared from the device node's making.
 */
@SuppressWarnings("try")  // a watch is open for the body of its try, which need not name it
class PortWatchEventsTest {
    private static final long TOLD_WITHIN_MILLIS = 1000;
    // How long to wait for an event at all: a late one fails on its time, with the time.
    private static final long WAIT_SECONDS = 30;
    private final LinkedBlockingQueue<Told> told = new LinkedBlockingQueue<>();
    // What puts back what a check unplugged, should it end before it does.
    private Step plugBack;

    @AfterEach
    void plugBackIn() throws Exception {
        if (plugBack != null) plugBack.run();
    }

    @Test
    void theFtdiAdapterIsToldGoneAndBackWithinASecond() throws Exception {
        Guest.ftdiPort();
        assertToldGoneAndBack(PortMatch.usb(Guest.FTDI_VENDOR, Guest.FTDI_PRODUCT),
                Host::unplugFtdi, Host::plugFtdi);
    }

    @Test
    void theCdcAcmDeviceIsToldGoneAndBackWithinASecond() throws Exception {
        Guest.acmPort();
        assertToldGoneAndBack(PortMatch.usb(Guest.GADGET_VENDOR, Guest.GADGET_PRODUCT),
                () -> Guest.run("busybox", "rmmod", "g_serial"),
                () -> Guest.run("busybox", "modprobe", "g_serial"));
    }

    private void assertToldGoneAndBack(PortMatch match, Step unplug, Step plugIn) throws Exception {
        final PortListener listener = new PortListener() {
            @Override
            public void appeared(SerialPortInfo port) {
                told.add(new Told("appeared", port, Instant.now()));
            }

            @Override
            public void gone(SerialPortInfo port) {
                told.add(new Told("gone", port, Instant.now()));
            }
        };
        try (PortWatch watch = PortWatch.start(match, listener)) {
            final Told there = next();
            assertEquals("appeared", there.what, there.toString());

            plugBack = plugIn;
            final Instant unplugging = Instant.now();
            unplug.run();
            final Instant unplugged = Instant.now();
            final Told gone = next();
            assertEquals("gone " + there.port.name(), gone.what + " " + gone.port.name());
            final long goneMillis = Math.max(0, Duration.between(unplugged, gone.at).toMillis());

            plugIn.run();
            plugBack = null;
            final Told back = next();
            assertEquals("appeared", back.what, back.toString());
            final FileTime made = (FileTime) Files.getAttribute(Paths.get(back.port.name()), "unix:ctime");
            final long appearedMillis = Duration.between(made.toInstant(), back.at).toMillis();
            System.out.printf("PortWatchEventsTest: %s told gone %d ms after the unplug began (%d ms "
                    + "after it returned), appeared %d ms after its node was made%n", match,
                    Duration.between(unplugging, gone.at).toMillis(), goneMillis, appearedMillis);
            assertTrue(goneMillis < TOLD_WITHIN_MILLIS, "gone after " + goneMillis + " ms");
            assertTrue(appearedMillis < TOLD_WITHIN_MILLIS, "appeared after " + appearedMillis + " ms");
        }
    }

    private Told next() throws InterruptedException {
        final Told event = told.poll(WAIT_SECONDS, TimeUnit.SECONDS);
        if (event == null) throw new AssertionError("nothing told within " + WAIT_SECONDS + " s");
        return event;
    }

    @FunctionalInterface
    interface Step {
        void run() throws Exception;
    }

    private static final class Told {
        final String what;
        final SerialPortInfo port;
        final Instant at;

        Told(String what, SerialPortInfo port, Instant at) {
            this.what = what;
            this.port = port;
            this.at = at;
        }

        @Override
        public String toString() {
            return what + " " + port;
        }
    }
}
