package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.fail;

import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * A 16550 as the chip and its driver have it, read beside the program that holds its port and
 * without opening its tty (an open raises DTR and RTS): the line control and modem control
 * registers from its I/O port through /dev/port (reading either changes nothing on the chip), the
 * lines from the driver's /proc/tty/driver/serial.
 */
final class Uart16550Chip {
    static final int LCR = 3;
    static final int MCR = 4;
    static final int LCR_WORD_LENGTH = 0x03;
    static final int LCR_STOP = 0x04;
    static final int LCR_PARITY = 0x08;
    static final int LCR_EVEN = 0x10;
    static final int LCR_STICK = 0x20;
    static final int LCR_BREAK = 0x40;
    static final int MCR_DTR = 0x01;
    static final int MCR_RTS = 0x02;
    private static final List<String> LINE_NAMES = Arrays.asList("DTR", "RTS", "CTS", "DSR", "RI", "CD");

    private Uart16550Chip() {}

    /** A register of the UART behind `device` (/dev/ttyS5), by its offset. */
    static int register(String device, int offset) throws Exception {
        final Path sysfs = Paths.get("/sys/class/tty", Paths.get(device).getFileName().toString());
        final long base = Long.decode(read(sysfs.resolve("port")));
        final int shift = Integer.parseInt(read(sysfs.resolve("iomem_reg_shift")));
        try (RandomAccessFile ports = new RandomAccessFile("/dev/port", "r")) {
            ports.seek(base + ((long) offset << shift));
            return ports.read();
        }
    }

    /** The names of the lines that are on (of DTR, RTS, CTS, DSR, RI, CD), as the driver tells. */
    static Set<String> lines(String device) throws Exception {
        final String line = Paths.get(device).getFileName().toString().replace("ttyS", "") + ":";
        for (String entry : Files.readAllLines(Paths.get("/proc/tty/driver/serial"))) {
            if (!entry.startsWith(line)) continue;
            final Set<String> on = new HashSet<>(Arrays.asList(entry.split("[ |]")));
            on.retainAll(LINE_NAMES);
            return on;
        }
        return fail("no " + device + " in /proc/tty/driver/serial");
    }

    private static String read(Path file) throws Exception {
        return new String(Files.readAllBytes(file), StandardCharsets.US_ASCII).trim();
    }
}
