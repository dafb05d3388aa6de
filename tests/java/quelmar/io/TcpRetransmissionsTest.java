package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.FileInputStream;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.StandardProtocolFamily;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.SocketChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A connection's row in tables built as Linux prints them, for connections that share a local
 * port, in both tables and both byte orders; and in the kernel's own tables.
 */
class TcpRetransmissionsTest {
    private static final String HEADER = "  sl  local_address rem_address   st tx_queue rx_queue tr"
            + " tm->when retrnsmt   uid  timeout inode\n";
    private static final String ESTABLISHED = "01";
    private static final String TIME_WAIT = "06";
    private static final String LISTEN = "0A";
    private static final int SERVER_PORT = 2217;
    private static final int SHARED_PORT = 40000;
    /** What the connection passes while a write is under way: the table is always read. */
    private static final long WRITING = -1;

    @TempDir
    Path folder;

    static Stream<Arguments> theRowIsTheEstablishedOneOfBothAddresses() {
        final List<Arguments> cases = new ArrayList<>();
        for (ByteOrder order : new ByteOrder[] {ByteOrder.LITTLE_ENDIAN, ByteOrder.BIG_ENDIAN}) {
            cases.add(arguments("IPv4 in tcp6, mapped", order, true, "127.0.0.2", "127.0.0.3"));
            cases.add(arguments("IPv4 in tcp", order, false, "127.0.0.2", "127.0.0.3"));
            cases.add(arguments("IPv6 in tcp6", order, true, "2001:db8::2", "2001:db8::3"));
        }
        return cases.stream();
    }

    /**
     * Two connections from one local port to servers on the same port, one retransmitting: each
     * reads its own count, whichever row comes first, and no other state's row is taken.
     */
    @ParameterizedTest(name = "{0}, {1}")
    @MethodSource
    void theRowIsTheEstablishedOneOfBothAddresses(String name, ByteOrder order, boolean tcp6,
            String healthy, String cut) throws Exception {
        final InetAddress local = InetAddress.getByName(healthy.contains(":") ? "2001:db8::1"
                : "127.0.0.1");
        for (boolean cutFirst : new boolean[] {true, false}) {
            final StringBuilder rows = new StringBuilder(HEADER);
            rows.append(row(0, order, tcp6, local, SERVER_PORT, null, 0, LISTEN, 0, 0, 0));
            rows.append(row(1, order, tcp6, local, SHARED_PORT, healthy, SERVER_PORT, TIME_WAIT,
                    0, 0, 0));
            final String cutRow = row(2, order, tcp6, local, SHARED_PORT, cut, SERVER_PORT,
                    ESTABLISHED, 2000, 6, 0);
            final String healthyRow = row(3, order, tcp6, local, SHARED_PORT, healthy,
                    SERVER_PORT, ESTABLISHED, 0, 0, 0);
            rows.append(cutFirst ? cutRow + healthyRow : healthyRow + cutRow);
            final String[] tables = tables(tcp6 ? rows.toString() : HEADER,
                    tcp6 ? HEADER : rows.toString());
            assertEquals(0, lookUp(tables, order, local, healthy), "the healthy one");
            assertEquals(6, lookUp(tables, order, local, cut), "the cut one");
        }
    }

    @Test
    void unansweredProbesOfAShutWindowCountAndOtherStatesDoNot() throws Exception {
        final InetAddress local = InetAddress.getByName("127.0.0.1");
        final ByteOrder order = ByteOrder.nativeOrder();
        final String probed = HEADER
                + row(0, order, true, local, SHARED_PORT, "127.0.0.2", SERVER_PORT, ESTABLISHED,
                        1, 0, 4);
        assertEquals(4, lookUp(tables(probed, HEADER), order, local, "127.0.0.2"));
        final String closing = HEADER
                + row(0, order, true, local, SHARED_PORT, "127.0.0.2", SERVER_PORT, "04", 1, 7, 0)
                + row(1, order, true, local, SHARED_PORT, "127.0.0.2", SERVER_PORT, TIME_WAIT, 0, 7,
                        0);
        assertEquals(0, lookUp(tables(closing, closing), order, local, "127.0.0.2"));
        assertEquals(0, lookUp(new String[] {folder.resolve("none").toString(),
                folder.resolve("none").toString()}, order, local, "127.0.0.2"), "no tables");
    }

    /**
     * Once the row shows all acknowledged, the table is read again only after another write;
     * while one is under way, or with bytes still queued, it is read every time.
     */
    @Test
    void theTableIsReadAgainOnlyAfterAWrite() throws Exception {
        final InetAddress local = InetAddress.getByName("127.0.0.1");
        final ByteOrder order = ByteOrder.nativeOrder();
        final String[] tables = tables(HEADER, HEADER);
        final TcpRetransmissions row = new TcpRetransmissions(tables, local, SHARED_PORT,
                InetAddress.getByName("127.0.0.2"), SERVER_PORT, order);
        final String[] rows = new String[4];
        for (int i = 0; i < rows.length; i++) {
            rows[i] = HEADER + row(0, order, false, local, SHARED_PORT, "127.0.0.2", SERVER_PORT,
                    ESTABLISHED, i == 0 ? 0 : 10, i, 0);
        }
        tables(HEADER, rows[1]);
        assertEquals(1, row.unanswered(3), "bytes queued");
        tables(HEADER, rows[0]);
        assertEquals(0, row.unanswered(3), "all acknowledged after 3 writes");
        tables(HEADER, rows[2]);
        assertEquals(0, row.unanswered(3), "not read: no write since");
        assertEquals(2, row.unanswered(WRITING), "read while a write is under way");
        tables(HEADER, rows[3]);
        assertEquals(3, row.unanswered(4), "read after a write");
    }

    /** The kernel's own rows: a dual-stack socket's in tcp6, an IPv4 one's in tcp. */
    @Test
    void theKernelsOwnRowsAreFound() throws Exception {
        try (ServerSocket server = new ServerSocket(0, 1, InetAddress.getByName("127.0.0.1"))) {
            try (Socket dualStack = new Socket(server.getInetAddress(), server.getLocalPort());
                    Socket accepted = server.accept()) {
                assertTrue(inKernel("/proc/net/tcp6", dualStack, true), "a dual-stack client");
                assertTrue(inKernel("/proc/net/tcp6", accepted, true), "a dual-stack server");
                assertEquals(0, TcpRetransmissions.of(dualStack).unanswered(WRITING));
            }
            try (SocketChannel v4 = SocketChannel.open(StandardProtocolFamily.INET)) {
                v4.connect(new InetSocketAddress(server.getInetAddress(), server.getLocalPort()));
                try (Socket accepted = server.accept()) {
                    assertTrue(inKernel("/proc/net/tcp", v4.socket(), false), "an IPv4 client");
                    assertTrue(inKernel("/proc/net/tcp6", accepted, true), "its server");
                }
            }
        }
    }

    private static boolean inKernel(String table, Socket socket, boolean tcp6) throws Exception {
        final String[] columns = row(0, ByteOrder.nativeOrder(), tcp6, socket.getLocalAddress(),
                socket.getLocalPort(), socket.getInetAddress().getHostAddress(), socket.getPort(),
                ESTABLISHED, 0, 0, 0).trim().split(" +");
        final byte[] key = (columns[1] + " " + columns[2] + " " + columns[3] + " ")
                .getBytes("US-ASCII");
        try (InputStream in = new FileInputStream(table)) {
            return TcpRetransmissions.find(in, key) != null;
        }
    }

    private String[] tables(String tcp6, String tcp) throws Exception {
        final Path six = Files.writeString(folder.resolve("tcp6"), tcp6);
        final Path four = Files.writeString(folder.resolve("tcp"), tcp);
        return new String[] {six.toString(), four.toString()};
    }

    private static int lookUp(String[] tables, ByteOrder order, InetAddress local, String remote)
            throws Exception {
        return new TcpRetransmissions(tables, local, SHARED_PORT, InetAddress.getByName(remote),
                SERVER_PORT, order).unanswered(WRITING);
    }

    /** A row as Linux prints it; remote null for a listening socket's zeros. */
    private static String row(int sl, ByteOrder order, boolean tcp6, InetAddress local,
            int localPort, String remote, int remotePort, String state, int queued,
            int retransmits, int probes) throws Exception {
        final byte[] far = remote == null ? new byte[tcp6 ? 16 : 4]
                : InetAddress.getByName(remote).getAddress();
        return String.format("%4d: %s:%04X %s:%04X %s %08X:%08X %02X:%08X %08X %5d %8d %d 1"
                + " 0000000000000000 20 4 30 10 -1%n", sl, hex(local.getAddress(), tcp6, order),
                localPort, hex(far, tcp6, order), remote == null ? 0 : remotePort, state, queued, 0,
                retransmits > 0 ? 1 : 0, 0, retransmits, 0, probes, 123456);
    }

    /** Each 32-bit word of the address read as a number in the machine's order, as in memory. */
    private static String hex(byte[] address, boolean tcp6, ByteOrder order) {
        final ByteBuffer words = ByteBuffer.allocate(tcp6 ? 16 : 4).order(order);
        if (tcp6 && address.length == 4) {
            words.position(10);
            words.put((byte) 0xFF).put((byte) 0xFF);
        }
        words.put(address).flip();
        final StringBuilder hex = new StringBuilder();
        while (words.hasRemaining()) hex.append(String.format("%08X", words.getInt()));
        return hex.toString();
    }
}
