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
 * (the "retrnsmt" column of Linux's /proc/net/tcp and tcp6), or probes of a shut window or of an
 * idle connection (the "timeout" column, which counts them since the last acknowledgement); 0
 * where that cannot be read. The connection's row is the established one with its own two
 * addresses and ports: Linux lets one local port serve connections to different servers. An
 * IPv4 connection is in tcp6, its addresses IPv4-mapped, when its socket is an IPv6 one, as the
 * JVM's are unless told otherwise; once found, only that table is read again, and only up to the
 * row. Reading a table costs the kernel a walk of its hash of connections (about 15 ms with
 * 20000 connections on the host), so it is not read again while the connection has written
 * nothing since the row showed all acknowledged.
 */
final class TcpRetransmissions {
    static final String[] TABLES = {"/proc/net/tcp6", "/proc/net/tcp"};
    private static final int IPV6 = 0;
    private static final int IPV4 = 1;
    private static final String ESTABLISHED = "01";
    private static final int BUFFER = 16 * 1024;
    /** The columns after the key: tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, timeout. */
    private static final int QUEUES = 0;
    private static final int RETRANSMITS = 2;
    private static final int PROBES = 4;

    private final String[] tables;
    /** What begins the connection's row after "sl: ", by table; null where it cannot be. */
    private final byte[][] keys = new byte[2][];
    /** The table the row was found in; -1 until then. */
    private int found = -1;
    /** The writes done when the row last showed all of them acknowledged; -1 before. */
    private long settledAt = -1;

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
     * cannot be read or the connection is no longer established, and without a look at the
     * table when no write has been done since the row showed all acknowledged.
     *
     * @param writes the count of the connection's writes done, or -1 while one is under way
     */
    int unanswered(long writes) {
        if (writes >= 0 && writes == settledAt) return 0;
        final int[] row = row();
        if (row == null) return 0;
        if (row[QUEUES] == 0 && writes >= 0) settledAt = writes;
        return Math.max(row[RETRANSMITS], row[PROBES]);
    }

    private int[] row() {
        if (found >= 0) return row(found);
        // A socket of the JVM's is an IPv6 one unless it was told to prefer IPv4.
        final boolean v4First = Boolean.getBoolean("java.net.preferIPv4Stack");
        for (int i = 0; i < keys.length; i++) {
            final int table = v4First ? keys.length - 1 - i : i;
            final int[] row = row(table);
            if (row != null) {
                found = table;
                return row;
            }
        }
        return null;
    }

    private int[] row(int table) {
        final byte[] key = keys[table];
        if (key == null) return null;
        try (InputStream in = new FileInputStream(tables[table])) {
            return find(in, key);
        } catch (IOException | RuntimeException unreadable) {
            // not Linux, or no such table: TCP's own timeouts end the connection
            return null;
        }
    }

    /**
     * Reads lines up to the one that goes on with the key after "sl: " and returns its numbers
     * (by the column constants: the send queue, retransmissions, probes); null without one.
     * Only one connection has a row with the key, so the rest is not read.
     */
    static int[] find(InputStream in, byte[] key) throws IOException {
        final byte[] buffer = new byte[BUFFER];
        int filled = 0;
        int start = 0;
        while (true) {
            final int n = in.read(buffer, filled, buffer.length - filled);
            if (n < 0) return null;
            filled += n;
            for (int end; (end = indexOf(buffer, (byte) '\n', start, filled)) >= 0;
                    start = end + 1) {
                final int at = indexOf(buffer, (byte) ':', start, end) + 2;
                if (at > 1 && at + key.length <= end && startsWith(buffer, at, key)) {
                    return numbers(new String(buffer, at + key.length,
                            end - at - key.length, StandardCharsets.US_ASCII));
                }
            }
            // The part of a line that is left moves to the front; no line fills the buffer.
            System.arraycopy(buffer, start, buffer, 0, filled - start);
            filled -= start;
            start = 0;
            if (filled == buffer.length) return null;
        }
    }

    /** From "tx_queue:rx_queue tr:when retrnsmt uid timeout ...": tx_queue, retrnsmt, timeout. */
    private static int[] numbers(String columns) {
        final String[] fields = columns.trim().split(" +");
        final int[] numbers = new int[PROBES + 1];
        numbers[QUEUES] = (int) Long.parseLong(fields[QUEUES].substring(0, 8), 16);
        numbers[RETRANSMITS] = Integer.parseInt(fields[RETRANSMITS], 16);
        numbers[PROBES] = Integer.parseInt(fields[PROBES]);
        return numbers;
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
