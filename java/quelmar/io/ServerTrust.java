package quelmar.io;

import java.io.BufferedInputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.security.GeneralSecurityException;
import java.security.KeyStore;
import java.security.cert.Certificate;
import java.security.cert.CertificateFactory;
import java.util.Collection;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLSocketFactory;
import javax.net.ssl.TrustManagerFactory;

/**
 * The certificates a TLS network port trusts: the system's (the JVM's default trust store), or
 * those of a file the user names. There is deliberately no way to trust every server.
 */
final class ServerTrust {
    private static final String PEM_START = "-----BEGIN";

    private ServerTrust() {}

    /** A factory for sockets that verify the server against the trust named, or the system's. */
    static SSLSocketFactory socketFactory(String trustFile)
            throws GeneralSecurityException, UnreadableTrustFile {
        if (trustFile == null) return (SSLSocketFactory) SSLSocketFactory.getDefault();
        final TrustManagerFactory trust =
                TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
        trust.init(load(trustFile));
        final SSLContext context = SSLContext.getInstance("TLS");
        context.init(null, trust.getTrustManagers(), null);
        return context.getSocketFactory();
    }

    /** A trust file that cannot be read as certificates: what the user must fix, named. */
    static final class UnreadableTrustFile extends Exception {
        private static final long serialVersionUID = 1L;

        UnreadableTrustFile(String file, Exception cause) {
            super("the trust file " + file + " cannot be read as PEM certificates or as a key "
                    + "store that opens without a password (" + (cause.getMessage() == null
                    ? cause.getClass().getSimpleName() : cause.getMessage()) + ")", cause);
        }
    }

    /** A PEM file of certificates, or a key store whose certificates read without a password. */
    private static KeyStore load(String file) throws UnreadableTrustFile {
        try (InputStream in = new BufferedInputStream(new FileInputStream(file))) {
            in.mark(PEM_START.length());
            final byte[] start = new byte[PEM_START.length()];
            final int got = in.read(start);
            in.reset();
            if (got == start.length && new String(start, "US-ASCII").equals(PEM_START)) {
                return fromPem(in, file);
            }
            final KeyStore store = KeyStore.getInstance(KeyStore.getDefaultType());
            store.load(in, null);
            return store;
        } catch (IOException | GeneralSecurityException e) {
            throw new UnreadableTrustFile(file, e);
        }
    }

    private static KeyStore fromPem(InputStream in, String file)
            throws IOException, GeneralSecurityException {
        final Collection<? extends Certificate> certificates =
                CertificateFactory.getInstance("X.509").generateCertificates(in);
        if (certificates.isEmpty()) throw new GeneralSecurityException("no certificate in " + file);
        final KeyStore store = KeyStore.getInstance(KeyStore.getDefaultType());
        store.load(null, null);
        int n = 0;
        for (Certificate certificate : certificates) {
            store.setCertificateEntry("trusted-" + n++, certificate);
        }
        return store;
    }
}
