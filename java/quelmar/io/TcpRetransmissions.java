package quelmar.io;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.Inet4Address;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Locale;

/**
 * How many times in a row the kernel has gone unanswered on one connection: retransmissions
 * (the "retrnsmt" column of Linux's /proc/net/tcp and tcp6) and zero window probes (the
 * "timeout" column, which counts the probes since the last acknowledgement); 0 where that cannot
 * be read. The connection's row is the established one with its own two addresses and ports:
 * Linux lets one local port serve connections to different servers. An IPv4 connection is in
 * tcp6, its addresses IPv4-mapped, when its socket is an IPv6 one, as the JVM's are unless
 * told otherwise; once found, only that table is read again, and only up to the row.
 */
final class TcpRetransmissions {
    static final String[] TABLES = {"/proc/net/tcp6", "/proc/net/tcp"};
    private static final int IPV6 = 0;
    private static final int IPV4 = 1;
    private static final String ESTABLISHED = "01";
    private static final int BUFFER = 16 * 1024;
    /** The columns after the key: tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, timeout. */
    private static final int RETRANSMITS = 2;
    private static final int PROBES = 4;
    private static final int NO_ROW = -1;

    private final String[] tables;
    /** What begins the connection's row after "sl: ", by table; null where it cannot be. */
    private final byte[][] keys = new byte[2][];
    /** The table the row was found in; -1 until then. */
    private int found = -1;

    TcpRetransmissions(String[] tables, InetAddress local, int localPort, InetAddress remote,
            int remotePort, ByteOrder order) {
        this.tables = tables.clone();
        final boolean v4 = local instanceof Inet4Address && remote instanceof Inet4Address;
        keys[IPV6] = key(mapped(local), localPort, mapped(remote), remotePort, order);
        if (v4) keys[IPV4] = key(local.getAddress(), localPort, remote.getAddress(), remotePort, order);
    }

    /** The row of this connected socket, looked up in the kernel's tables of this host. */
    static TcpRetransmissions of(Socket socket) {
        return new TcpRetransmissions(TABLES, socket.getLocalAddress(), socket.getLocalPort(),
                socket.getInetAddress(), socket.getPort(), ByteOrder.nativeOrder());
    }

    /**
     * The unanswered retransmissions or probes in a row, whichever is more; 0 where the row
     * cannot be read or the connection is no longer established.
     */
    int unanswered() {
        if (found >= 0) return Math.max(0, unanswered(found));
        // A socket of the JVM's is an IPv6 one unless it was told to prefer IPv4.
        final boolean v4First = Boolean.getBoolean("java.net.preferIPv4Stack");
        for (int i = 0; i < keys.length; i++) {
            final int table = v4First ? keys.length - 1 - i : i;
            final int count = unanswered(table);
            if (count != NO_ROW) {
                found = table;
                return count;
            }
        }
        return 0;
    }

    private int unanswered(int table) {
        final byte[] key = keys[table];
        if (key == null) return NO_ROW;
        try (InputStream in = new FileInputStream(tables[table])) {
            return find(in, key);
        } catch (IOException | RuntimeException unreadable) {
            // not Linux, or no such table: TCP's own timeouts end the connection
            return NO_ROW;
        }
    }

    /**
     * Reads lines up to the one that goes on with the key after "sl: " and returns its count of
     * unanswered retransmissions or probes; -1 without one. Only one connection has a row with
     * the key, so the rest is not read.
     */
    static int find(InputStream in, byte[] key) throws IOException {
        final byte[] buffer = new byte[BUFFER];
        int filled = 0;
        int start = 0;
        while (true) {
            final int n = in.read(buffer, filled, buffer.length - filled);
            if (n < 0) return NO_ROW;
            filled += n;
            for (int end; (end = indexOf(buffer, (byte) '\n', start, filled)) >= 0;
                    start = end + 1) {
                final int at = indexOf(buffer, (byte) ':', start, end) + 2;
                if (at > 1 && at + key.length <= end && startsWith(buffer, at, key)) {
                    return unanswered(new String(buffer, at + key.length,
                            end - at - key.length, StandardCharsets.US_ASCII));
                }
            }
            // The part of a line that is left moves to the front; no line fills the buffer.
            System.arraycopy(buffer, start, buffer, 0, filled - start);
            filled -= start;
            start = 0;
            if (filled == buffer.length) return NO_ROW;
        }
    }

    /** From "tx_queue:rx_queue tr:when retrnsmt uid timeout ...": retrnsmt or timeout. */
    private static int unanswered(String columns) {
        final String[] fields = columns.trim().split(" +");
        return Math.max(Integer.parseInt(fields[RETRANSMITS], 16),
                Integer.parseInt(fields[PROBES]));
    }

    private static int indexOf(byte[] bytes, byte b, int from, int to) {
        for (int i = from; i < to; i++) {
            if (bytes[i] == b) return i;
        }
        return -1;
    }

    private static boolean startsWith(byte[] bytes, int at, byte[] key) {
        for (int i = 0; i < key.length; i++) {
            if (bytes[at + i] != key[i]) return false;
        }
        return true;
    }

    /** "LOCAL:PORT REMOTE:PORT 01 ", as the kernel prints an established connection. */
    static byte[] key(byte[] local, int localPort, byte[] remote, int remotePort,
            ByteOrder order) {
        return (address(local, localPort, order) + " " + address(remote, remotePort, order) + " "
                + ESTABLISHED + " ").getBytes(StandardCharsets.US_ASCII);
    }

    /** The address as the kernel prints it: each 32-bit word as a number of this machine's. */
    static String address(byte[] address, int port, ByteOrder order) {
        final StringBuilder hex = new StringBuilder();
        for (int word = 0; word < address.length; word += 4) {
            for (int i = 0; i < 4; i++) {
                final int at = order == ByteOrder.LITTLE_ENDIAN ? word + 3 - i : word + i;
                hex.append(String.format(Locale.ROOT, "%02X", address[at] & 0xFF));
            }
        }
        return hex.append(String.format(Locale.ROOT, ":%04X", port)).toString();
    }

    /** The 16 bytes of the address in IPv6, an IPv4 one as ::ffff:a.b.c.d. */
    static byte[] mapped(InetAddress address) {
        final byte[] bytes = address.getAddress();
        if (bytes.length == 16) return bytes;
        final byte[] v6 = new byte[16];
        v6[10] = (byte) 0xFF;
        v6[11] = (byte) 0xFF;
        System.arraycopy(bytes, 0, v6, 12, 4);
        return v6;
    }
}
