import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import quelmar.io.Serovix;

/**
 * Serovix on the two ends of a serial cable (here a socat pseudo-terminal pair): opens both ends,
 * sets 115200 8N1 with handshaking off and read timeouts, sends a message and a block of bytes
 * from A to B, echoes them back from B to A, and closes both. Exits 0 when every step worked.
 *
 * <p>Run: {@code java -cp serovix.jar -Djava.library.path=FOLDER SerovixDemo.java PORT_A PORT_B}
 */
public final class SerovixDemo {
    private static final long NO_PORT = -1;
    private static final int BAUD_RATE = 115200;
    private static final int DATA_BITS = 8;
    private static final int ONE_STOP_BIT = 0;
    private static final int NO_PARITY = 0;
    private static final int HANDSHAKE_OFF = 0;
    private static final int MAXDWORD = -1;
    // A read returns as soon as bytes are there, or with none after this long.
    private static final int READ_WAIT_MILLIS = 2000;
    private static final int BLOCK_SIZE = 4096;
    private static final int SHOWN_IN_FULL = 64;
    private static final String MISSING_PORT = "/dev/serovix-demo-no-such-port";

    /** A step that did not work. */
    private static final class StepFailed extends Exception {
        private static final long serialVersionUID = 1;

        StepFailed(String step) {
            super(step);
        }

        /** A step that a native reported as failed, with the platform's code and text. */
        static StepFailed withLastError(String step) {
            final int code = Serovix.getLastError();
            return new StepFailed(step + ": " + describe(code));
        }
    }

    private SerovixDemo() {}

    public static void main(String[] args) {
        if (args.length != 2) {
            System.err.println("usage: SerovixDemo PORT_A PORT_B");
            System.exit(2);
        }
        final long[] ports = {NO_PORT, NO_PORT};
        try {
            showAFailure();
            ports[0] = open("A", args[0]);
            ports[1] = open("B", args[1]);
            configure("A", ports[0]);
            configure("B", ports[1]);
            final byte[] message = "Hello from Serovix!".getBytes(StandardCharsets.US_ASCII);
            exchange("the message", message, ports[0], ports[1]);
            exchange("a block of " + BLOCK_SIZE + " bytes", blockOfBytes(), ports[0], ports[1]);
            close("A", ports, 0);
            close("B", ports, 1);
            System.out.println("Done: every step worked.");
        } catch (StepFailed e) {
            System.out.println("FAILED: " + e.getMessage());
            for (long port : ports) {
                if (port != NO_PORT) Serovix.closePort(port);
            }
            System.exit(1);
        }
    }

    /** A failure on purpose, to show what a program learns from one. */
    private static void showAFailure() throws StepFailed {
        if (Serovix.openSerialPort(MISSING_PORT) != NO_PORT) {
            throw new StepFailed("opening " + MISSING_PORT + " should have failed");
        }
        final int code = Serovix.getLastError();
        if (code == 0) throw new StepFailed("the failed open left no error code");
        System.out.println("Opening " + MISSING_PORT + " fails, as it should: " + describe(code));
    }

    private static long open(String end, String name) throws StepFailed {
        final long port = Serovix.openSerialPort(name);
        if (port == NO_PORT) throw StepFailed.withLastError("opening " + end + " (" + name + ")");
        System.out.println("Opened " + end + ": " + name);
        return port;
    }

    private static void configure(String end, long port) throws StepFailed {
        if (!Serovix.setSerialParams(port, BAUD_RATE, DATA_BITS, ONE_STOP_BIT, NO_PARITY,
                HANDSHAKE_OFF)) {
            throw StepFailed.withLastError("line settings of " + end);
        }
        if (!Serovix.setSerialTimeouts(port, MAXDWORD, MAXDWORD, READ_WAIT_MILLIS, 0, 0)) {
            throw StepFailed.withLastError("timeouts of " + end);
        }
        final int[] line = Serovix.getSerialParams(port);
        if (line == null) throw StepFailed.withLastError("reading the line settings of " + end);
        final int[] timeouts = Serovix.getSerialTimeouts(port);
        if (timeouts == null) throw StepFailed.withLastError("reading the timeouts of " + end);
        System.out.printf("%s: %d baud, %d data bits, stop bits %d, parity %d, handshake %d%n",
                end, line[0], line[1], line[2], line[3], line[4]);
        System.out.printf("%s: read timeouts %d/%d/%d ms, write timeouts %d/%d ms%n",
                end, timeouts[0], timeouts[1], timeouts[2], timeouts[3], timeouts[4]);
    }

    /** Sends `data` from A, receives it at B, sends it back from B and receives it at A. */
    private static void exchange(String what, byte[] data, long a, long b) throws StepFailed {
        send(a, data);
        final byte[] atB = receive(b, data.length);
        if (!Arrays.equals(data, atB)) throw new StepFailed("B received " + what + " altered");
        System.out.println("B received " + what + (data.length <= SHOWN_IN_FULL
                ? ": \"" + new String(atB, StandardCharsets.US_ASCII) + "\"" : ", identical"));
        send(b, atB);
        final byte[] atA = receive(a, atB.length);
        if (!Arrays.equals(data, atA)) throw new StepFailed("A received the echo altered");
        System.out.println("A received the echo of " + what + ", identical");
    }

    /** writeSerial may take fewer bytes than offered: offer the rest until all went out. */
    private static void send(long port, byte[] data) throws StepFailed {
        for (int sent = 0; sent < data.length; ) {
            final int written = Serovix.writeSerial(port, data, sent, data.length - sent);
            if (written < 0) throw StepFailed.withLastError("writing");
            sent += written;
        }
    }

    /** readSerial returns what has arrived: read until all came, or until a read brings none. */
    private static byte[] receive(long port, int count) throws StepFailed {
        final byte[] data = new byte[count];
        for (int received = 0; received < count; ) {
            final int read = Serovix.readSerial(port, data, received, count - received);
            if (read == 0) {
                final int code = Serovix.getLastError();
                throw new StepFailed(code == 0
                        ? "only " + received + " of " + count + " bytes arrived within "
                                + READ_WAIT_MILLIS + " ms"
                        : "reading: " + describe(code));
            }
            received += read;
        }
        return data;
    }

    private static void close(String end, long[] ports, int index) throws StepFailed {
        if (!Serovix.closePort(ports[index])) throw StepFailed.withLastError("closing " + end);
        ports[index] = NO_PORT;
        System.out.println("Closed " + end);
    }

    private static byte[] blockOfBytes() {
        final byte[] block = new byte[BLOCK_SIZE];
        for (int i = 0; i < block.length; ++i) block[i] = (byte) i;
        return block;
    }

    private static String describe(int code) {
        final String text = Serovix.errorMessage(code);
        return "error " + code + (text == null ? "" : ": " + text.strip());
    }
}
