package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Network ports inside TLS, through ser2net's TLS accepter with a certificate from a CA made for
 * the test: trusted when the user names that CA, refused otherwise.
 */
@ExtendWith(OwnThread.class)
class NetworkTlsTest {
    @TempDir
    static Path folder;
    private static ThrowAwayCa ca;
    private static ThrowAwayCa otherCa;
    private static SocatPair pty;
    private static Ser2net forLoopback;
    private static Ser2net forAnotherName;

    @BeforeAll
    static void serve() throws Exception {
        ca = ThrowAwayCa.make(folder, "serovix-test-ca");
        otherCa = ThrowAwayCa.make(folder, "unrelated-ca");
        pty = SocatPair.start();
        final Path[] loopback = ca.sign("loopback", "IP:127.0.0.1");
        forLoopback = Ser2net.serveTls(folder.resolve("loopback.d"), pty.a, loopback[0],
                loopback[1]);
        final Path[] elsewhere = ca.sign("elsewhere", "DNS:elsewhere.invalid");
        forAnotherName = Ser2net.serveTls(folder.resolve("elsewhere.d"), pty.a, elsewhere[0],
                elsewhere[1]);
    }

    @AfterAll
    static void stop() throws Exception {
        if (forLoopback != null) forLoopback.close();
        if (forAnotherName != null) forAnotherName.close();
        if (pty != null) pty.close();
    }

    @Test
    void theNamedCaIsTrustedAndBytesPass() throws Exception {
        try (SerialPort network = SerialPort.open(forLoopback.url(true) + "?trust=" + ca.certificate);
                SerialPort device = SerialPort.open(pty.b)) {
            network.setTimeouts(Timeouts.firstByteOrMillis(5000));
            device.setTimeouts(Timeouts.firstByteOrMillis(5000));
            final byte[] everyValue = new byte[256];
            for (int i = 0; i < everyValue.length; i++) everyValue[i] = (byte) i;
            network.write(everyValue);
            assertArrayEquals(everyValue, NetworkPortTest.readExactly(device, everyValue.length));
            device.write(everyValue);
            assertArrayEquals(everyValue, NetworkPortTest.readExactly(network, everyValue.length));
            network.configure(LineSettings.parse("38400 8N2"));
            assertEquals(LineSettings.parse("38400 8N2"), network.settings());
        }
    }

    @Test
    void aPlainClientAtATlsServerIsToldTheServerMayWantTls() {
        final SerialPortException e = assertThrows(SerialPortException.class,
                () -> SerialPort.open(forLoopback.url(false)));
        assertTrue(e.getMessage().contains("may want TLS (rfc2217s://)"), e.getMessage());
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "a text file | no.pem | ",
        "a PEM file without a certificate | empty.pem | ",
        "a file that is not there | missing.pem | No such file"})
    void anUnreadableTrustFileIsNamed(String which, String file, String reason) throws Exception {
        final Path trust = folder.resolve(file);
        if (file.equals("no.pem")) Files.writeString(trust, "not a certificate\n");
        if (file.equals("empty.pem")) {
            Files.writeString(trust, "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n");
        }
        final SerialPortException e = assertThrows(SerialPortException.class,
                () -> SerialPort.open(forLoopback.url(true) + "?trust=" + trust));
        assertEquals(SerialPortException.Kind.FAILED, e.kind());
        assertTrue(e.getMessage().contains("the trust file " + trust + " cannot be read"),
                e.getMessage());
        if (reason != null) assertTrue(e.getMessage().contains(reason), e.getMessage());
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "another CA | PKIX path building failed",
        "the system's trust store | PKIX path building failed",
        "a certificate for another name | No subject alternative names matching IP address"})
    void untrustedServersAreRefused(String which, String reason) throws Exception {
        final String url;
        switch (which) {
            case "another CA":
                url = forLoopback.url(true) + "?trust=" + otherCa.certificate;
                break;
            case "the system's trust store":
                url = forLoopback.url(true);
                break;
            default:
                url = forAnotherName.url(true) + "?trust=" + ca.certificate;
                break;
        }
        final SerialPortException e =
                assertThrows(SerialPortException.class, () -> SerialPort.open(url));
        assertEquals(SerialPortException.Kind.FAILED, e.kind());
        assertTrue(e.getMessage().contains("could not be verified"), e.getMessage());
        assertTrue(e.getMessage().contains(reason), e.getMessage());
    }
}
