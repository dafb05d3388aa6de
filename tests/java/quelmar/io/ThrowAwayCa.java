package quelmar.io;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

/** A certificate authority made with openssl for one test, and server certificates it signs. */
final class ThrowAwayCa {
    private static final String OPENSSL = System.getProperty("serovix.openssl", "openssl");
    private static final long LIMIT_SECONDS = 60;

    /** The CA's certificate, PEM: what a client trusts. */
    final Path certificate;
    private final Path key;
    private final Path folder;

    private ThrowAwayCa(Path folder, Path certificate, Path key) {
        this.folder = folder;
        this.certificate = certificate;
        this.key = key;
    }

    static ThrowAwayCa make(Path folder, String name) throws IOException, InterruptedException {
        final Path key = folder.resolve(name + ".key");
        final Path certificate = folder.resolve(name + ".pem");
        openssl(folder, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                "-nodes", "-keyout", key.toString(), "-out", certificate.toString(),
                "-days", "1", "-subj", "/CN=" + name);
        return new ThrowAwayCa(folder, certificate, key);
    }

    /** A key and a certificate for a server known by these subject alternative names. */
    Path[] sign(String name, String subjectAltNames) throws IOException, InterruptedException {
        final Path serverKey = folder.resolve(name + ".key");
        final Path request = folder.resolve(name + ".csr");
        final Path serverCertificate = folder.resolve(name + ".pem");
        final Path extensions = folder.resolve(name + ".ext");
        Files.writeString(extensions, "subjectAltName=" + subjectAltNames + "\n");
        openssl(folder, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", serverKey.toString(), "-out", request.toString(), "-subj", "/CN=" + name);
        openssl(folder, "x509", "-req", "-in", request.toString(), "-CA", certificate.toString(),
                "-CAkey", key.toString(), "-CAcreateserial", "-days", "1",
                "-extfile", extensions.toString(), "-out", serverCertificate.toString());
        return new Path[] {serverKey, serverCertificate};
    }

    private static void openssl(Path folder, String... arguments)
            throws IOException, InterruptedException {
        final List<String> command = new ArrayList<>();
        command.add(OPENSSL);
        command.addAll(Arrays.asList(arguments));
        final Path log = folder.resolve("openssl.log");
        final Process process = new ProcessBuilder(command).redirectErrorStream(true)
                .redirectOutput(log.toFile()).start();
        if (!process.waitFor(LIMIT_SECONDS, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new IllegalStateException("openssl hung: " + command);
        }
        if (process.exitValue() != 0) {
            throw new IllegalStateException(command + " failed: " + Files.readString(log));
        }
    }
}
