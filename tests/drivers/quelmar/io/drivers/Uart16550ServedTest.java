package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import quelmar.io.LineSettings;
import quelmar.io.ModemStatus;
import quelmar.io.Parity;
import quelmar.io.SerialPort;
import quelmar.io.StopBits;
import quelmar.io.rfc2217.ComPort;
import quelmar.io.rfc2217.Telnet;
import quelmar.io.rfc2217.TelnetInput;

/**
 * The 16550 in its loopback mode served by {@code serovix serve} (the tool's jar, in a JVM of its
 * own) on the guest's loopback network, used through the library's own network port: what the
 * client sets reaches the real UART, and what the UART shows comes back in the server's
 * notifications. The UART itself is read beside the server ({@link Uart16550Chip}).
 */
class Uart16550ServedTest extends OnLoopbackUart {
    private static final String TOOL_JAR = System.getProperty("serovix.drivers.tooljar");
    /** A JVM starting under emulation: tens of seconds on a loaded host. */
    private static final long SERVER_START_MILLIS = 90_000;
    private static final long SERVER_STOP_SECONDS = 30;
    /** The server looks at the lines every 100 ms; the rest is the emulation's slack. */
    private static final long NOTIFIED_MILLIS = 5_000;
    private static final Pattern SERVING = Pattern.compile("serving .* at rfc2217://127\\.0\\.0\\.1:(\\d+)");
    private static final int LCR_BREAK = Uart16550Chip.LCR_BREAK;
    private static final int LCR_PARITY = Uart16550Chip.LCR_PARITY;

    private static Process server;
    private static Thread serverOutput;
    private static final List<String> serverLog = new CopyOnWriteArrayList<>();
    private static String url;
    private SerialPort client;

    @BeforeAll
    static void serve() throws Exception {
        final String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
        server = new ProcessBuilder(java, "-XX:TieredStopAtLevel=1", "-Xcheck:jni",
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-jar", TOOL_JAR, "serve", Guest.LOOPBACK_UART, "--settings", "115200 8N1",
                "--listen", "127.0.0.1:0", "--verbose")
                .redirectErrorStream(true).start();
        serverOutput = new Thread(() -> {
            try (BufferedReader lines = new BufferedReader(
                    new InputStreamReader(server.getInputStream(), StandardCharsets.UTF_8))) {
                for (String line; (line = lines.readLine()) != null; ) serverLog.add(line);
            } catch (java.io.IOException e) {
                // the server ended; what it said is kept
            }
        }, "serovix serve's output");
        serverOutput.setDaemon(true);
        serverOutput.start();
        // What it said is in the guest's output, after the checks.
        Guest.await("serovix serve listening", SERVER_START_MILLIS,
                () -> servingUrl() != null || !server.isAlive());
        url = servingUrl();
        assertNotNull(url, () -> "serovix serve ended with " + server.exitValue() + ": " + serverLog);
    }

    private static String servingUrl() {
        for (String line : serverLog) {
            final Matcher serving = SERVING.matcher(line);
            if (serving.find()) return "rfc2217://127.0.0.1:" + serving.group(1);
        }
        return null;
    }

    @AfterAll
    static void stopServing() throws Exception {
        if (server == null) return;
        server.destroy();
        final boolean stopped = server.waitFor(SERVER_STOP_SECONDS, TimeUnit.SECONDS);
        if (!stopped) server.destroyForcibly();
        serverOutput.join(TimeUnit.SECONDS.toMillis(SERVER_STOP_SECONDS));
        // In the guest's output, where -Xcheck:jni's complaints are looked for too.
        for (String line : serverLog) System.out.println(line);
        assertTrue(stopped, "serovix serve ended within " + SERVER_STOP_SECONDS + " s of SIGTERM");
    }

    @BeforeEach
    void connect() throws Exception {
        client = SerialPort.open(url);
    }

    @AfterEach
    void disconnect() {
        if (client != null) client.close();
    }

    @ParameterizedTest(name = "DTR {0}, RTS {1}")
    @CsvSource({"false, false", "true, false", "false, true", "true, true", "false, false"})
    void dtrAndRtsReachTheUartAndItsLinesAreNotifiedBack(boolean dtr, boolean rts) throws Exception {
        client.setDtr(dtr);
        client.setRts(rts);
        final int mcr = Uart16550Chip.register(Guest.LOOPBACK_UART, Uart16550Chip.MCR);
        assertEquals(dtr, (mcr & Uart16550Chip.MCR_DTR) != 0, "the UART's DTR, MCR " + mcr);
        assertEquals(rts, (mcr & Uart16550Chip.MCR_RTS) != 0, "the UART's RTS, MCR " + mcr);
        final Set<String> lines = Uart16550Chip.lines(Guest.LOOPBACK_UART);
        final ModemStatus shown = new ModemStatus(lines.contains("CTS"), lines.contains("DSR"),
                lines.contains("RI"), lines.contains("CD"));
        assertLines(dtr, rts, shown, "on the UART");
        Guest.await("the UART's lines " + shown + " notified", NOTIFIED_MILLIS, () -> client.modemStatus().equals(shown));
    }

    @Test
    void aLineListenerOnTheNetworkPortHearsCtsAndDsrFollowRtsAndDtr() throws Exception {
        client.setDtr(false);
        client.setRts(false);
        Guest.await("DSR and CTS notified low", NOTIFIED_MILLIS,
                () -> !client.modemStatus().dsr() && !client.modemStatus().cts());
        assertListenerHearsCtsAndDsrFollow(client);
    }

    // The port stays open between clients, and cannot be asked for DTR and RTS: the server must
    // answer the next client's question with the levels the last one left.
    @Test
    void theNextClientIsToldDtrAndRtsAsTheLastOneLeftThem() throws Exception {
        client.setDtr(false);
        client.setRts(true);
        client.close();
        client = null;
        assertEquals(List.of(ComPort.DTR_OFF, ComPort.RTS_ON),
                askRaw(ComPort.DTR_CURRENT, ComPort.RTS_CURRENT));
        final int mcr = Uart16550Chip.register(Guest.LOOPBACK_UART, Uart16550Chip.MCR);
        assertEquals(0, mcr & Uart16550Chip.MCR_DTR, "the UART's DTR, MCR " + mcr);
    }

    /** The server's answers to SET-CONTROL questions, asked over a connection of its own. */
    private static List<Integer> askRaw(int... questions) throws Exception {
        final List<Integer> answers = new CopyOnWriteArrayList<>();
        final TelnetInput input = new TelnetInput(new TelnetInput.Listener() {
            @Override
            public void data(byte[] data, int offset, int length) {}

            @Override
            public void option(int verb, int option) {}

            @Override
            public void subnegotiation(int option, byte[] payload) {
                final ComPort.Reply reply = ComPort.Reply.parse(payload);
                if (reply != null && reply.command == ComPort.SET_CONTROL) answers.add(reply.value);
            }
        });
        final java.net.URI address = java.net.URI.create(url);
        try (Socket raw = new Socket(address.getHost(), address.getPort())) {
            raw.setSoTimeout((int) NOTIFIED_MILLIS);
            for (int question : questions) {
                raw.getOutputStream().write(Telnet.subnegotiation(Telnet.COM_PORT_OPTION,
                        ComPort.request(ComPort.SET_CONTROL, question)));
            }
            final byte[] wire = new byte[1024];
            while (answers.size() < questions.length) {
                final int count = raw.getInputStream().read(wire);
                assertTrue(count >= 0, "the server hung up");
                input.decode(wire, 0, count);
            }
        }
        return answers;
    }

    @Test
    void aBreakHoldsTheLineUntilEndedOrTheClientGoes() throws Exception {
        client.setBreak(true);
        assertEquals(LCR_BREAK, lcr() & LCR_BREAK, "the UART's break while held");
        client.setBreak(false);
        assertEquals(0, lcr() & LCR_BREAK, "the UART's break once ended");
        client.setBreak(true);
        assertEquals(LCR_BREAK, lcr() & LCR_BREAK, "the UART's break held again");
        client.close();
        Guest.await("the break ended by the server once its client went", NOTIFIED_MILLIS,
                () -> (lcr() & LCR_BREAK) == 0);
    }

    // In this order, each from the one before: the server gets the data bits before the stop
    // bits, so that 2 stop bits must become 1.5 on the way to 5 data bits, and back.
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"57600 8O2", "300 5N1.5", "9600 7E2", "115200 6M1", "19200 5S1", "115200 8N1"})
    void settingsReachTheUartAndBytesCrossItExactly(String shorthand) throws Exception {
        final LineSettings settings = LineSettings.parse(shorthand);
        client.configure(settings);
        assertEquals(settings, client.settings(), "read back through the server");
        assertEquals(lcrFrame(settings), lcr() & lcrFrameBits(settings),
                "the UART's line control register");
        // stty's open raises DTR and RTS, which the checks of the lines set first.
        assertEquals(String.valueOf(settings.baudRate()),
                Guest.run("stty", "-F", Guest.LOOPBACK_UART, "speed").trim(), "the driver's rate");
        Bytes.assertCrosses(client, client, settings.dataBits());
    }

    /** The 16550's line control register for a frame (its table of word length and parity). */
    private static int lcrFrame(LineSettings settings) {
        final int wordLength = settings.dataBits() - LineSettings.MIN_DATA_BITS;
        final int stop = settings.stopBits() == StopBits.ONE ? 0 : Uart16550Chip.LCR_STOP;
        final int parity = switch (settings.parity()) {
            case NONE -> 0;
            case ODD -> LCR_PARITY;
            case EVEN -> LCR_PARITY | Uart16550Chip.LCR_EVEN;
            case MARK -> LCR_PARITY | Uart16550Chip.LCR_STICK;
            case SPACE -> LCR_PARITY | Uart16550Chip.LCR_EVEN | Uart16550Chip.LCR_STICK;
        };
        return wordLength | stop | parity;
    }

    /** The bits of the register that make the frame: without parity, which kind it would be is not. */
    private static int lcrFrameBits(LineSettings settings) {
        final int frame = Uart16550Chip.LCR_WORD_LENGTH | Uart16550Chip.LCR_STOP | LCR_PARITY;
        return settings.parity() == Parity.NONE
                ? frame : frame | Uart16550Chip.LCR_EVEN | Uart16550Chip.LCR_STICK;
    }

    private static int lcr() throws Exception {
        return Uart16550Chip.register(Guest.LOOPBACK_UART, Uart16550Chip.LCR);
    }
}
