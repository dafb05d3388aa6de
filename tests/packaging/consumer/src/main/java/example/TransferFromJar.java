package example;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.List;
import quelmar.io.Serovix;

/**
 * A program that uses Serovix with nothing but the jar: it sends bytes from one end of a pty pair
 * to the other, and says where the native library was loaded from.
 * Usage: TransferFromJar PORT PEER
 */
public final class TransferFromJar {
    private static final int COUNT = 4096;
    private static final int READ_TIMEOUT_MS = 5000;

    private TransferFromJar() {}

    public static void main(String[] args) throws IOException {
        long port = open(args[0]);
        long peer = open(args[1]);
        byte[] sent = new byte[COUNT];
        for (int i = 0; i < sent.length; i++) {
            sent[i] = (byte) (i * 31 + 7);
        }
        check(Serovix.setSerialTimeouts(peer, 0, 0, READ_TIMEOUT_MS, 0, 0), "setSerialTimeouts");
        check(Serovix.writeSerial(port, sent, 0, sent.length) == sent.length, "writeSerial");
        byte[] received = new byte[COUNT];
        int total = 0;
        while (total < received.length) {
            int n = Serovix.readSerial(peer, received, total, received.length - total);
            check(n > 0, "readSerial after " + total + " bytes");
            total += n;
        }
        check(Arrays.equals(sent, received), "the bytes read are the bytes written");
        check(Serovix.closePort(port) && Serovix.closePort(peer), "closePort");
        System.out.println("moved " + COUNT + " bytes through " + loadedLibrary());
    }

    private static long open(String name) {
        long handle = Serovix.openSerialPort(name);
        check(handle != -1, "openSerialPort(" + name + ")");
        return handle;
    }

    /** The file the native library was mapped from, as the system lists it (Linux). */
    private static String loadedLibrary() throws IOException {
        List<String> maps = Files.readAllLines(Paths.get("/proc/self/maps"), StandardCharsets.UTF_8);
        for (String line : maps) {
            if (line.contains("libSerovix")) {
                return line.substring(line.indexOf('/'));
            }
        }
        throw new IllegalStateException("libSerovix is not mapped");
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            int code = Serovix.getLastError();
            throw new IllegalStateException(what + " failed: " + code + " " + Serovix.errorMessage(code));
        }
    }
}
