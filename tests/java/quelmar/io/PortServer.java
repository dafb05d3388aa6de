package quelmar.io;

/** A port server the tests start on a loopback port, serving one device over RFC 2217. */
interface PortServer extends AutoCloseable {
    /** "rfc2217://127.0.0.1:port". */
    String url();

    /** Kills it at once: the connection drops without a goodbye, as when a server dies. */
    void kill();

    @Override
    void close();
}
