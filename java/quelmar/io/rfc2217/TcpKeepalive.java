package quelmar.io.rfc2217;

import java.io.IOException;
import java.lang.reflect.Method;
import java.net.Socket;
import java.net.SocketOption;

/**
 * TCP keepalive with a timing of our own, so that a peer behind a cut link is noticed within
 * seconds where the system's timing would take hours. Internal to Serovix, shared by its network
 * ports and its port server.
 */
public final class TcpKeepalive {
    private TcpKeepalive() {}

    /**
     * Switches keepalive on; where the JVM can set its timing (11 and later, through
     * jdk.net.ExtendedSocketOptions, found by reflection so that Java 8 runs it too), the kernel
     * probes after idleSeconds without traffic, then every second, and gives the connection up
     * after that many unanswered probes.
     *
     * @param socket the socket, connected or not
     * @param idleSeconds seconds without traffic before the first probe
     * @param probes unanswered probes that end the connection
     * @throws IOException if keepalive cannot be switched on at all
     */
    public static void set(Socket socket, int idleSeconds, int probes) throws IOException {
        socket.setKeepAlive(true);
        try {
            final Class<?> options = Class.forName("jdk.net.ExtendedSocketOptions");
            final Method setOption =
                    Socket.class.getMethod("setOption", SocketOption.class, Object.class);
            setOption.invoke(socket, options.getField("TCP_KEEPIDLE").get(null), idleSeconds);
            setOption.invoke(socket, options.getField("TCP_KEEPINTERVAL").get(null), 1);
            setOption.invoke(socket, options.getField("TCP_KEEPCOUNT").get(null), probes);
        } catch (ReflectiveOperationException | RuntimeException olderOrElsewhere) {
            // the system's keepalive timing, hours: a cut link shows when the peer is needed
        }
    }
}
