package quelmar.io;

import java.net.URI;
import java.net.URISyntaxException;

/**
 * Where a network port is: {@code rfc2217://host:port}, or {@code rfc2217s://host:port} for TLS,
 * optionally with {@code ?trust=/path} naming the certificates to trust instead of the system's
 * (a PEM file of CA certificates, or a key store that opens without a password). IPv6 hosts go in
 * brackets: {@code rfc2217://[::1]:2217}.
 */
final class NetworkPortAddress {
    static final String PLAIN = "rfc2217";
    static final String TLS = "rfc2217s";
    private static final String TRUST = "trust=";

    final String host;
    final int port;
    final boolean tls;
    /** The trust file the user named, or null for the system's trust store. */
    final String trust;

    private NetworkPortAddress(String host, int port, boolean tls, String trust) {
        this.host = host;
        this.port = port;
        this.tls = tls;
        this.trust = trust;
    }

    /** True when the name is meant as a network port, well-formed or not. */
    static boolean isNetworkName(String name) {
        final String lower = name.toLowerCase(java.util.Locale.ROOT);
        return lower.startsWith(PLAIN + "://") || lower.startsWith(TLS + "://");
    }

    /** The address in a network port's name; IllegalArgumentException says what is wrong. */
    static NetworkPortAddress parse(String name) {
        final URI uri;
        try {
            uri = new URI(name);
        } catch (URISyntaxException e) {
            throw new IllegalArgumentException("not a network port address: " + e.getMessage());
        }
        final String scheme = uri.getScheme() == null ? "" : uri.getScheme().toLowerCase(java.util.Locale.ROOT);
        if (!scheme.equals(PLAIN) && !scheme.equals(TLS)) {
            throw new IllegalArgumentException("a network port starts with " + PLAIN + ":// or "
                    + TLS + "://");
        }
        final boolean tls = scheme.equals(TLS);
        if (uri.getHost() == null || uri.getPort() < 1 || uri.getPort() > 65535) {
            throw new IllegalArgumentException("a network port needs a host and a port: "
                    + scheme + "://host:port");
        }
        if (uri.getUserInfo() != null || !(uri.getPath() == null || uri.getPath().isEmpty()
                || uri.getPath().equals("/")) || uri.getFragment() != null) {
            throw new IllegalArgumentException("a network port is only " + scheme
                    + "://host:port" + (tls ? "[?trust=file]" : ""));
        }
        String trust = null;
        final String query = uri.getQuery();
        if (query != null) {
            if (!tls || !query.startsWith(TRUST) || query.length() == TRUST.length()
                    || query.indexOf('&') >= 0) {
                throw new IllegalArgumentException("the only option is ?trust=file, with "
                        + TLS + "://");
            }
            trust = query.substring(TRUST.length());
        }
        String host = uri.getHost();
        if (host.startsWith("[") && host.endsWith("]")) host = host.substring(1, host.length() - 1);
        return new NetworkPortAddress(host, uri.getPort(), tls, trust);
    }
}
