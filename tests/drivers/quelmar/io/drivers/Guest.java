package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Optional;
import java.util.concurrent.TimeUnit;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortInfo;

/** The guest's serial devices, as guest.py's machine has them, and the commands beside them. */
final class Guest {
    /** Two 16550s whose lines QEMU joins to each other. */
    static final String PAIR_A = "/dev/ttyS0";
    static final String PAIR_B = "/dev/ttyS1";
    /** A 16550 whose input the host writes through QEMU's telnet server. */
    static final String TELNET_UART = "/dev/ttyS4";
    /** A 16550 wired to nothing, for its loopback mode. */
    static final String LOOPBACK_UART = "/dev/ttyS5";
    /** The gadget's end of the cdc-acm pair; the host's end is the ACM port. */
    static final String GADGET = "/dev/ttyGS0";

    static final int FTDI_VENDOR = 0x0403;
    static final int FTDI_PRODUCT = 0x6001;
    static final String FTDI_SERIAL = "SEROVIX-FTDI-1";
    static final int GADGET_VENDOR = 0x0525;
    static final int GADGET_PRODUCT = 0xa4a7;

    private static final String TTY_CTL = System.getProperty("serovix.drivers.ttyctl");
    private static final long COMMAND_LIMIT_SECONDS = 60;
    private static final long APPEAR_LIMIT_MILLIS = 20_000;

    private Guest() {}

    /** The FTDI adapter's port, once the kernel has it. */
    static String ftdiPort() throws Exception {
        return awaitUsbPort(FTDI_VENDOR, FTDI_PRODUCT);
    }

    /** The host's end of the cdc-acm pair, once the kernel has it. */
    static String acmPort() throws Exception {
        return awaitUsbPort(GADGET_VENDOR, GADGET_PRODUCT);
    }

    static Optional<SerialPortInfo> usbPort(int vendor, int product) {
        return SerialPort.list().stream()
                .filter(port -> port.vendorId().orElse(-1) == vendor
                        && port.productId().orElse(-1) == product)
                .findFirst();
    }

    private static String awaitUsbPort(int vendor, int product) throws Exception {
        final long deadline = System.nanoTime() + APPEAR_LIMIT_MILLIS * 1_000_000;
        while (true) {
            final Optional<SerialPortInfo> port = usbPort(vendor, product);
            if (port.isPresent()) return port.get().name();
            if (System.nanoTime() > deadline) {
                fail(String.format("no port of USB device %04x:%04x in %s", vendor, product,
                        SerialPort.list()));
            }
            Thread.sleep(100);
        }
    }

    /** Runs the fixture's tty_ctl on a device; its output. */
    static String ttyCtl(String... arguments) throws Exception {
        final String[] command = new String[arguments.length + 1];
        command[0] = TTY_CTL;
        System.arraycopy(arguments, 0, command, 1, arguments.length);
        return run(command);
    }

    /** The breaks the driver of `device` has received so far. */
    static int breaksReceived(String device) throws Exception {
        return Integer.parseInt(ttyCtl("breaks", device).trim());
    }

    /** Runs a command of the guest; its standard output, or a failed check with what it said. */
    static String run(String... command) throws Exception {
        final Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        final ByteArrayOutputStream output = new ByteArrayOutputStream();
        final Thread reader = new Thread(() -> {
            try {
                process.getInputStream().transferTo(output);
            } catch (java.io.IOException e) {
                // The process ended; what it said is in output.
            }
        });
        reader.start();
        if (!process.waitFor(COMMAND_LIMIT_SECONDS, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            fail(Arrays.toString(command) + " did not end within " + COMMAND_LIMIT_SECONDS + " s");
        }
        reader.join();
        final String said = output.toString(StandardCharsets.UTF_8);
        assertEquals(0, process.exitValue(), Arrays.toString(command) + ": " + said);
        return said;
    }

    /** Waits until `condition` holds, failing with `what` after `millis`. */
    static void await(String what, long millis, Condition condition) throws Exception {
        final long deadline = System.nanoTime() + millis * 1_000_000;
        while (!condition.holds()) {
            if (System.nanoTime() > deadline) fail(what + " within " + millis + " ms");
            Thread.sleep(20);
        }
    }

    @FunctionalInterface
    interface Condition {
        boolean holds() throws Exception;
    }
}
