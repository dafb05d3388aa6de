package quelmar.serovix.tool;

import java.net.InetSocketAddress;
import picocli.CommandLine.ITypeConverter;
import picocli.CommandLine.TypeConversionException;

/** Where the port server listens: {@code [HOST:]PORT}, loopback when no host is given. */
final class ListenAddress {
    static final String LOOPBACK = "127.0.0.1";
    private static final int MAX_PORT = 65535;

    private final InetSocketAddress address;

    private ListenAddress(InetSocketAddress address) {
        this.address = address;
    }

    /**
     * "2217", "0.0.0.0:2217", "localhost:2217" or "[::1]:2217"; port 0 for one the system picks.
     * A host is looked up at once, so that an unknown one is refused with its name.
     */
    static ListenAddress parse(String text) {
        final int colon = text.lastIndexOf(':');
        String host = colon < 0 ? LOOPBACK : text.substring(0, colon);
        if (host.startsWith("[") && host.endsWith("]")) {
            host = host.substring(1, host.length() - 1);
        } else if (host.indexOf(':') >= 0) {
            // Else "::1" would be port 1 of a host ":".
            throw new IllegalArgumentException("an IPv6 address goes in brackets, as in "
                    + "[::1]:2217: " + text);
        }
        if (host.isEmpty()) throw new IllegalArgumentException("no host before the ':' in " + text);
        final String digits = text.substring(colon + 1);
        final int port;
        try {
            port = Integer.parseInt(digits);
        } catch (NumberFormatException e) {
            throw new IllegalArgumentException("not a TCP port: " + digits);
        }
        if (port < 0 || port > MAX_PORT) {
            throw new IllegalArgumentException("TCP port " + port + ": must be 0 to " + MAX_PORT);
        }
        final InetSocketAddress address = new InetSocketAddress(host, port);
        if (address.isUnresolved()) throw new IllegalArgumentException("unknown host " + host);
        return new ListenAddress(address);
    }

    InetSocketAddress socketAddress() {
        return address;
    }

    static final class Parse implements ITypeConverter<ListenAddress> {
        @Override
        public ListenAddress convert(String text) {
            try {
                return parse(text);
            } catch (IllegalArgumentException e) {
                throw new TypeConversionException(e.getMessage());
            }
        }
    }
}
