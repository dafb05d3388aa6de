package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/** The names of network ports, and the names that are none. */
class NetworkPortAddressTest {
    static Stream<Arguments> namesOfNetworkPorts() {
        return Stream.of(
                arguments("rfc2217://device-server:2217", "device-server", 2217, false, null),
                arguments("RFC2217://10.0.0.5:4001/", "10.0.0.5", 4001, false, null),
                arguments("rfc2217://[::1]:2000", "::1", 2000, false, null),
                arguments("rfc2217s://pi.lab:3000", "pi.lab", 3000, true, null),
                arguments("rfc2217s://pi.lab:3000?trust=/etc/lab/ca.pem", "pi.lab", 3000, true,
                        "/etc/lab/ca.pem"),
                arguments("rfc2217s://pi.lab:3000?trust=/my%20certs/ca.pem", "pi.lab", 3000, true,
                        "/my certs/ca.pem"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void namesOfNetworkPorts(String name, String host, int port, boolean tls, String trust) {
        final NetworkPortAddress address = NetworkPortAddress.parse(name);
        assertEquals(host, address.host);
        assertEquals(port, address.port);
        assertEquals(tls, address.tls);
        assertEquals(trust, address.trust);
    }

    @ParameterizedTest
    @ValueSource(strings = {"rfc2217://host", "rfc2217://:2217", "rfc2217://host:0",
        "rfc2217://host:70000", "rfc2217://host:2217/dev/ttyS0", "rfc2217://user@host:2217",
        "rfc2217://host:2217?trust=/ca.pem", "rfc2217s://host:2217?trust=",
        "rfc2217s://host:2217?insecure=1", "rfc2217s://host:2217?trust=/a&trust=/b",
        "rfc2217://host name:2217", "telnet://host:23"})
    void malformedNamesAreRefused(String name) {
        assertThrows(IllegalArgumentException.class, () -> NetworkPortAddress.parse(name));
    }

    @ParameterizedTest
    @ValueSource(strings = {"rfc2217://host", "RFC2217S://x:1", "rfc2217://"})
    void anyRfc2217NameIsMeantAsANetworkPort(String name) {
        assertEquals(true, NetworkPortAddress.isNetworkName(name));
    }
}
