package quelmar.serovix.tool;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.security.KeyFactory;
import java.security.KeyStore;
import java.security.PrivateKey;
import java.security.SecureRandom;
import java.security.Signature;
import java.security.cert.Certificate;
import java.security.cert.CertificateFactory;
import java.security.spec.InvalidKeySpecException;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.Base64;
import java.util.Collection;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLSocketFactory;

/**
 * The port server's TLS: its certificate chain and private key from PEM files, as openssl writes
 * them (the key unencrypted, PKCS #8: "BEGIN PRIVATE KEY"). The key stays in memory, in a key
 * store whose password is made up for the run.
 */
final class ServerTls {
    private static final Pattern PKCS8 = Pattern.compile(
            "-----BEGIN PRIVATE KEY-----([A-Za-z0-9+/=\\s]+)-----END PRIVATE KEY-----");
    private static final String[] KEY_ALGORITHMS = {"EC", "RSA", "Ed25519", "Ed448"};
    private static final int PASSWORD_CHARS = 24;

    private ServerTls() {}

    static SSLSocketFactory load(Path certificate, Path key) throws IOException {
        try {
            final Certificate[] chain = chain(certificate);
            final PrivateKey privateKey = privateKey(key);
            checkPair(chain[0], privateKey, certificate, key);
            final char[] password = password();
            final KeyStore store = KeyStore.getInstance("PKCS12");
            store.load(null, null);
            store.setKeyEntry("serovix", privateKey, password, chain);
            final KeyManagerFactory keys =
                    KeyManagerFactory.getInstance(KeyManagerFactory.getDefaultAlgorithm());
            keys.init(store, password);
            final SSLContext context = SSLContext.getInstance("TLS");
            context.init(keys.getKeyManagers(), null, null);
            return context.getSocketFactory();
        } catch (GeneralSecurityException e) {
            throw new IOException("TLS: " + certificate + " and " + key + " do not make a "
                    + "server's identity: " + e.getMessage(), e);
        }
    }

    private static Certificate[] chain(Path file) throws IOException, GeneralSecurityException {
        final Collection<? extends Certificate> certificates;
        try (InputStream in = Files.newInputStream(file)) {
            certificates = CertificateFactory.getInstance("X.509").generateCertificates(in);
        }
        if (certificates.isEmpty()) throw new IOException(file + ": no certificate in it");
        return certificates.toArray(new Certificate[0]);
    }

    private static PrivateKey privateKey(Path file) throws IOException, GeneralSecurityException {
        final Matcher pem = PKCS8.matcher(Files.readString(file, StandardCharsets.US_ASCII));
        if (!pem.find()) {
            throw new IOException(file + ": no unencrypted PKCS #8 private key (BEGIN PRIVATE "
                    + "KEY); openssl pkcs8 -topk8 -nocrypt converts one");
        }
        final PKCS8EncodedKeySpec encoded =
                new PKCS8EncodedKeySpec(Base64.getMimeDecoder().decode(pem.group(1)));
        for (String algorithm : KEY_ALGORITHMS) {
            try {
                return KeyFactory.getInstance(algorithm).generatePrivate(encoded);
            } catch (InvalidKeySpecException notThisOne) {
                // the next algorithm
            }
        }
        throw new IOException(file + ": a private key of none of the kinds "
                + String.join(", ", KEY_ALGORITHMS));
    }

    /**
     * Refuses a key that is not the certificate's, which would else fail every client's
     * handshake: what it signs must verify with the certificate's public key.
     */
    private static void checkPair(Certificate certificate, PrivateKey privateKey,
            Path certificateFile, Path keyFile) throws IOException, GeneralSecurityException {
        final byte[] probe = "serovix serve".getBytes(StandardCharsets.US_ASCII);
        final Signature signature = Signature.getInstance(signatureOf(privateKey));
        signature.initSign(privateKey);
        signature.update(probe);
        final byte[] signed = signature.sign();
        signature.initVerify(certificate.getPublicKey());
        signature.update(probe);
        if (!signature.verify(signed)) {
            throw new IOException(keyFile + " is not the private key of the certificate in "
                    + certificateFile);
        }
    }

    private static String signatureOf(PrivateKey key) {
        switch (key.getAlgorithm()) {
            case "EC":
                return "SHA256withECDSA";
            case "RSA":
                return "SHA256withRSA";
            default:
                // EdDSA, Ed25519, Ed448: the curve signs its own way.
                return key.getAlgorithm();
        }
    }

    private static char[] password() {
        final SecureRandom random = new SecureRandom();
        final char[] password = new char[PASSWORD_CHARS];
        for (int i = 0; i < password.length; i++) password[i] = (char) ('!' + random.nextInt(94));
        return password;
    }
}
