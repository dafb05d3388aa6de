package quelmar.serovix.tool;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.Callable;
import java.util.concurrent.LinkedBlockingQueue;
import picocli.CommandLine.Command;
import picocli.CommandLine.ITypeConverter;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;
import picocli.CommandLine.TypeConversionException;
import quelmar.io.DataListener;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;

@Command(name = "term", description = {
    "An interactive terminal: keys go to the port as they are typed, what the port sends goes to "
        + "the screen.",
    "The escape key (Ctrl-] unless --escape says otherwise) opens a menu: toggle DTR or RTS, send "
        + "a break, show the modem lines, change the baud rate, hex on or off, quit (Ctrl-] q).",
    "With --line-mode, and on Windows where the console cannot be made raw, term works in line "
        + "mode: each line goes to the port once it ends, followed by what --crlf "
        + "says, its own end (CR LF or LF) left out; a line ~? lists the commands (~d, ~r, ~b, ~m, "
        + "~s RATE, ~h), ~. quits, ~~ sends a line that starts with ~; the end of input quits too."})
final class TermCommand implements Callable<Integer> {
    private static final int BREAK_MILLIS = 250;

    @Parameters(paramLabel = "PORT", completionCandidates = CompletionValues.Ports.class)
    String portName;

    @Mixin
    LineOptions line;

    @Option(names = "--hex", description = "Show what the port sends in hex.")
    boolean hex;

    @Option(names = "--echo", description = "Show the keys typed, for a device that does not echo them.")
    boolean echo;

    @Option(names = "--crlf", paramLabel = "cr|lf|crlf", defaultValue = "cr",
            completionCandidates = CompletionValues.LineEndings.class,
            description = "What the Enter key sends (default: ${DEFAULT-VALUE}).")
    LineEnding lineEnding;

    @Option(names = "--line-mode",
            description = "Send whole lines, each followed by what --crlf says, with ~ commands for the "
                    + "menu (the way term works on Windows). Without it, input that is no terminal, "
                    + "from a pipe or a file, goes to the port byte for byte as it comes.")
    boolean lineMode;

    @Option(names = "--escape", paramLabel = "KEY", defaultValue = EscapeKey.DEFAULT,
            converter = EscapeKeyOption.class,
            description = "The key that opens the menu, such as ctrl-a or ^T (default: ${DEFAULT-VALUE}).")
    int escape;

    @Option(names = "--dtr", paramLabel = "on|off", completionCandidates = CompletionValues.Switch.class,
            description = "DTR on or off at the start; without it, as the line settings left it.")
    OnOff dtrAtStart;

    @Option(names = "--rts", paramLabel = "on|off", completionCandidates = CompletionValues.Switch.class,
            description = "RTS on or off at the start; without it, as the line settings left it.")
    OnOff rtsAtStart;

    @Option(names = "--log", paramLabel = "FILE",
            description = "Appends what the port sends to FILE, byte for byte as it came, hex or not.")
    Path logFile;

    @Option(names = "--timestamps",
            description = "With --log: each line of the log after the local time it began at, "
                    + "such as [2026-12-21 11:26:01.123].")
    boolean timestamps;

    static final class EscapeKeyOption implements ITypeConverter<Integer> {
        @Override
        public Integer convert(String text) {
            try {
                return EscapeKey.parse(text);
            } catch (IllegalArgumentException e) {
                throw new TypeConversionException(e.getMessage());
            }
        }
    }

    /** What the main loop is told: keys typed, the keyboard closed, or the port or the log failed. */
    private record Event(byte[] keys, IOException failure) {
        static final Event KEYBOARD_CLOSED = new Event(null, null);
    }

    private final BlockingQueue<Event> events = new LinkedBlockingQueue<>();
    // What the lines were last set to; the port cannot tell. Opening raises both, and configuring
    // keeps them.
    private boolean dtr = true;
    private boolean rts = true;

    @Override
    public Integer call() throws IOException, InterruptedException {
        if (timestamps && logFile == null) throw new IllegalArgumentException("--timestamps needs --log FILE");
        // The log closes after the port, whose close ends the deliveries to it.
        try (ReceivedLog log = logFile != null ? ReceivedLog.append(logFile, timestamps) : null;
                SerialPort port = SerialPort.open(portName); RawKeyboard keyboard = RawKeyboard.enter()) {
            final LineSettings settings = line.apply(port);
            if (dtrAtStart != null) dtr = setLine("DTR", dtrAtStart, port::setDtr, port);
            if (rtsAtStart != null) rts = setLine("RTS", rtsAtStart, port::setRts, port);
            final Screen screen = new Screen(hex);
            final boolean byLine = lineMode || (HostSystem.isWindows() && !keyboard.isRaw());
            final KeyInput keys = byLine ? new LineMenu(lineEnding, escape) : new KeyboardMenu(lineEnding, escape);
            System.err.println(banner(port, settings, keyboard.isRaw(), byLine));
            port.onData(new DataListener() {
                @Override
                public void received(byte[] data) {
                    // The log first: what the screen shows is in it already.
                    if (log != null) {
                        try {
                            log.write(data);
                        } catch (IOException e) {
                            events.add(new Event(null, e));
                        }
                    }
                    screen.received(data);
                }

                @Override
                public void failed(SerialPortException e) {
                    events.add(new Event(null, e));
                }
            });
            startKeyboard();
            while (true) {
                final Event event = events.take();
                if (event.failure() != null) throw event.failure();
                final boolean ended = event == Event.KEYBOARD_CLOSED;
                for (KeyboardMenu.Action action : ended ? keys.ended() : keys.typed(event.keys())) {
                    if (!perform(action, port, screen)) return Main.OK;
                }
                if (ended) return Main.OK;
            }
        }
    }

    /** What the terminal is on, and what the keys do: what Enter sends, how to quit. */
    private String banner(SerialPort port, LineSettings settings, boolean raw, boolean byLine) {
        final String keys = byLine ? lineModeWords()
                : raw ? "Enter sends " + lineEnding.words() + "; " + EscapeKey.name(escape) + " opens the menu, "
                        + EscapeKey.name(escape) + " q quits"
                : "end of input quits";
        return "serovix: " + ControlCharacters.escape(port.name()) + ", " + settings.describe() + "; " + keys;
    }

    private String lineModeWords() {
        return "line mode: each line is sent when it ends, followed by " + lineEnding.words()
                + "; a line ~? lists the commands, ~. quits, as does the end of input";
    }

    private interface ModemLine {
        void set(boolean on) throws SerialPortException;
    }

    private static boolean setLine(String name, OnOff value, ModemLine line, SerialPort port)
            throws SerialPortException {
        Refused.unless(port, name + " " + value, () -> line.set(value.isOn()));
        return value.isOn();
    }

    /** Keys are read on a thread of their own, so that a failing port can end the terminal too. */
    private void startKeyboard() {
        final Thread reader = new Thread(() -> {
            final InputStream in = new FileInputStream(FileDescriptor.in);
            final byte[] keys = new byte[256];
            try {
                for (int count; (count = in.read(keys)) > 0; ) {
                    events.add(new Event(Arrays.copyOf(keys, count), null));
                }
            } catch (IOException e) {
                // The keyboard is gone: the same as its end.
            }
            events.add(Event.KEYBOARD_CLOSED);
        }, "serovix-keyboard");
        reader.setDaemon(true);
        reader.start();
    }

    /** Does what a key asked; false to quit. A refused request is shown, not fatal. */
    private boolean perform(KeyboardMenu.Action action, SerialPort port, Screen screen)
            throws SerialPortException {
        if (action instanceof KeyboardMenu.Send send) {
            port.write(send.bytes());
            if (echo) screen.typed(send.bytes());
        } else if (action instanceof KeyboardMenu.Show show) {
            // Nothing to show must not end a row of hex either.
            if (!show.text().isEmpty()) screen.message(show.text());
        } else if (action instanceof KeyboardMenu.ChangeBaudRate change) {
            screen.message("\n" + report(() -> {
                LineOptions.configure(port, port.settings().withBaudRate(change.rate()));
                return "now " + port.settings().describe();
            }));
        } else if (action == KeyboardMenu.Command.QUIT) {
            screen.message("\n[serovix] bye\n");
            return false;
        } else {
            screen.message(report(() -> command((KeyboardMenu.Command) action, port, screen)));
        }
        return true;
    }

    private String command(KeyboardMenu.Command command, SerialPort port, Screen screen)
            throws SerialPortException, InterruptedException {
        switch (command) {
            case TOGGLE_DTR:
                dtr = setLine("DTR", OnOff.of(!dtr), port::setDtr, port);
                return "DTR " + OnOff.of(dtr);
            case TOGGLE_RTS:
                rts = setLine("RTS", OnOff.of(!rts), port::setRts, port);
                return "RTS " + OnOff.of(rts);
            case SEND_BREAK:
                port.setBreak(true);
                try {
                    Thread.sleep(BREAK_MILLIS);
                } finally {
                    port.setBreak(false);
                }
                return "break sent (" + BREAK_MILLIS + " ms)";
            case SHOW_MODEM_LINES:
                return "modem lines: " + ModemLines.of(port);
            case TOGGLE_HEX:
                return "hex " + OnOff.of(screen.toggleHex());
            default:
                throw new IllegalStateException("no such command: " + command);
        }
    }

    private interface Request {
        String run() throws SerialPortException, InterruptedException;
    }

    /** "[serovix] DTR off", or what the port said when it refused. */
    private static String report(Request request) throws SerialPortException {
        String outcome;
        try {
            outcome = request.run();
        } catch (SerialPortException e) {
            if (e.kind() == SerialPortException.Kind.DEVICE_GONE
                    || e.kind() == SerialPortException.Kind.PORT_CLOSED) {
                throw e;
            }
            outcome = e.getMessage();
        } catch (IllegalArgumentException e) {
            outcome = e.getMessage();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            outcome = "interrupted";
        }
        return "[serovix] " + ControlCharacters.escape(outcome) + "\n";
    }
}
