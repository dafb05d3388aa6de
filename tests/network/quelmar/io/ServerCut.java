package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;

/**
 * Drops whatever one address sends, as a cut link would, with an nftables table of this network
 * namespace; or lets it through again. What is sent to it still goes, so the client's side of
 * the cut sees only its bytes unacknowledged.
 */
final class ServerCut {
    private ServerCut() {}

    static void dropWhatItSends(String nft, String address, boolean drop) throws Exception {
        final Process process = new ProcessBuilder(nft, "-f", "-").redirectErrorStream(true)
                .start();
        process.getOutputStream().write((drop ? "table inet cut {\n"
                + "  chain output { type filter hook output priority 0; ip saddr " + address
                + " drop; }\n}\n" : "delete table inet cut\n").getBytes(StandardCharsets.US_ASCII));
        process.getOutputStream().close();
        final String said = new String(process.getInputStream().readAllBytes(),
                StandardCharsets.UTF_8);
        assertEquals(0, process.waitFor(), "nft: " + said);
    }
}
