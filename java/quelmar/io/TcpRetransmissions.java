package quelmar.io;

import java.io.BufferedReader;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.Locale;

/**
 * How many times in a row the kernel has retransmitted on a connection without an
 * acknowledgement, from Linux's /proc/net/tcp and tcp6 (the "retrnsmt" column); 0 where that
 * cannot be read.
 */
final class TcpRetransmissions {
    private static final String[] TABLES = {"/proc/net/tcp6", "/proc/net/tcp"};
    private static final int LOCAL = 1;
    private static final int REMOTE = 2;
    private static final int RETRANSMITS = 6;

    private TcpRetransmissions() {}

    static int of(Socket socket) {
        // Ports alone find the connection: the local port is this connection's among those
        // that reach the server's port.
        final String local = String.format(Locale.ROOT, ":%04X", socket.getLocalPort());
        final String remote = String.format(Locale.ROOT, ":%04X", socket.getPort());
        for (String table : TABLES) {
            try (BufferedReader lines = new BufferedReader(new InputStreamReader(
                    new FileInputStream(table), StandardCharsets.US_ASCII))) {
                lines.readLine();
                for (String line; (line = lines.readLine()) != null; ) {
                    final String[] fields = line.trim().split("\\s+");
                    if (fields.length > RETRANSMITS && fields[LOCAL].endsWith(local)
                            && fields[REMOTE].endsWith(remote)) {
                        return Integer.parseInt(fields[RETRANSMITS], 16);
                    }
                }
            } catch (IOException | RuntimeException unreadable) {
                // not Linux, or no such table: TCP's own timeouts end the connection
            }
        }
        return 0;
    }
}
