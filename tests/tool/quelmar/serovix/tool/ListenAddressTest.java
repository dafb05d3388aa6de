package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.InetSocketAddress;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class ListenAddressTest {
    @ParameterizedTest
    @CsvSource({"2217, 127.0.0.1, 2217", "[::1]:0, 0:0:0:0:0:0:0:1, 0",
        "0.0.0.0:2217, 0.0.0.0, 2217"})
    void aPortAloneIsOnLoopbackAndABracketedIpv6AddressIsTaken(String text, String host,
            int port) {
        final InetSocketAddress address = ListenAddress.parse(text).socketAddress();
        assertEquals(host, address.getAddress().getHostAddress());
        assertEquals(port, address.getPort());
    }

    /** What it would have listened at instead: "::1" was port 1 of a host ":". */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {"::1 | brackets", "fe80::1:2217 | brackets",
        "no-such-host.invalid:2217 | unknown host no-such-host.invalid"})
    void anUnbracketedIpv6AddressOrAnUnknownHostIsRefusedInWords(String text, String said) {
        final IllegalArgumentException refused =
                assertThrows(IllegalArgumentException.class, () -> ListenAddress.parse(text));
        assertTrue(refused.getMessage().contains(said), refused::getMessage);
    }
}
