package quelmar.serovix.tool;

import java.io.IOException;
import java.net.InetSocketAddress;
import java.nio.file.Path;
import java.util.concurrent.Callable;
import javax.net.ssl.SSLSocketFactory;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;
import quelmar.io.SerialPort;

@Command(name = "serve", description = {
    "Serves a port over the network to one RFC 2217 client at a time (rfc2217://host:port for "
        + "this library, pyserial's rfc2217://, a device server's client), until stopped with "
        + "Ctrl-C.",
    "The client's line settings, DTR, RTS, break and purges reach the port, and it is told the "
        + "changes of the modem lines; what the port refuses is answered with what it kept. "
        + "Flow control can only be switched off: set it on this machine, then serve with "
        + "--flow system.",
    "The port stays open from client to client, with what the last one set; what it received "
        + "while no client was connected is dropped. A second client gets a line saying the port "
        + "is busy. A client that takes nothing sent to it, or says nothing once connected, for "
        + ComPortSession.STALL_MILLIS / 1000 + " s is dropped, and one that vanished, within "
        + ComPortServer.LOST_SECONDS + " s of silence (TCP keepalive).",
    "There is no login: anyone who can reach the address can use the port."})
final class ServeCommand implements Callable<Integer> {
    @Parameters(paramLabel = "PORT", completionCandidates = CompletionValues.Ports.class)
    String portName;

    @Option(names = "--listen", paramLabel = "[HOST:]PORT", defaultValue = "127.0.0.1:2217",
            converter = ListenAddress.Parse.class,
            description = "Where to listen (default ${DEFAULT-VALUE}); without a host, on "
                    + "loopback only; 0.0.0.0:PORT for every network; port 0 for one the "
                    + "system picks.")
    ListenAddress listen;

    @Option(names = "--tls", arity = "2", paramLabel = "CERT KEY", hideParamSyntax = true,
            description = "Serve inside TLS (rfc2217s:// for this library's clients): the "
                    + "certificate chain and its unencrypted PKCS #8 private key, PEM files.")
    Path[] tls;

    @Option(names = {"-v", "--verbose"},
            description = "Tell each request of a client and what the port did with it.")
    boolean verbose;

    @Mixin
    LineOptions line;

    @Override
    public Integer call() throws IOException, InterruptedException {
        final ServeLog log = new ServeLog(System.err, verbose);
        final SSLSocketFactory secure = tls == null ? null : ServerTls.load(tls[0], tls[1]);
        try (SerialPort port = SerialPort.open(portName)) {
            line.apply(port);
            try (ComPortServer server =
                    new ComPortServer(port, listen.socketAddress(), secure, log,
                            ComPortSession.STALL_MILLIS)) {
                final Thread stop = new Thread(server::close, "serovix-serve-stop");
                Runtime.getRuntime().addShutdownHook(stop);
                final InetSocketAddress at = server.address();
                log.say("serving " + port.name() + " (" + port.settings().describe() + ") at "
                        + (tls == null ? "rfc2217://" : "rfc2217s://") + hostOf(at) + ":"
                        + at.getPort());
                if (!at.getAddress().isLoopbackAddress()) {
                    log.say("warning: not on loopback; anyone who can reach it can use the port");
                }
                server.run();
            }
        }
        return Main.OK;
    }

    private static String hostOf(InetSocketAddress address) {
        final String host = address.getAddress().getHostAddress();
        return host.indexOf(':') >= 0 ? "[" + host + "]" : host;
    }
}
