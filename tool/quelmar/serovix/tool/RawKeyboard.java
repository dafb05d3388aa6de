package quelmar.serovix.tool;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The controlling terminal with every key passed on as it is typed (Ctrl-C and Ctrl-Z included,
 * for the device), and put back as it was on every way out: close, an exception, and the JVM
 * ending on a signal, through a shutdown hook. Where there is no terminal, or no stty, keys come
 * line by line as the system delivers them.
 */
final class RawKeyboard implements AutoCloseable {
    private static final File TERMINAL = new File("/dev/tty");
    // Input unprocessed, one byte at a time; output processing kept, so "\n" still starts a line.
    private static final String[] RAW = {"-icanon", "-echo", "-isig", "-iexten", "-ixon", "-icrnl",
        "-inlcr", "-igncr", "min", "1", "time", "0"};

    private final String saved;
    private final Thread restoreOnExit;
    private boolean restored;

    private RawKeyboard(String saved) {
        this.saved = saved;
        this.restoreOnExit = new Thread(this::restore, "serovix-restore-terminal");
    }

    static RawKeyboard enter() {
        if (!TERMINAL.exists() || !Tty.stdinIsTerminal()) return new RawKeyboard(null);
        final String saved = stty("-g");
        if (saved == null) return new RawKeyboard(null);
        final RawKeyboard keyboard = new RawKeyboard(saved.trim());
        Runtime.getRuntime().addShutdownHook(keyboard.restoreOnExit);
        stty(RAW);
        return keyboard;
    }

    boolean isRaw() {
        return saved != null;
    }

    @Override
    public void close() {
        if (saved == null) return;
        restore();
        try {
            Runtime.getRuntime().removeShutdownHook(restoreOnExit);
        } catch (IllegalStateException e) {
            // Already shutting down: the hook has run or is running.
        }
    }

    private synchronized void restore() {
        if (restored || saved == null) return;
        restored = true;
        stty(saved);
    }

    /** Runs stty on the controlling terminal; its output, or null when it failed. */
    private static String stty(String... arguments) {
        final List<String> command = new ArrayList<>();
        command.add("stty");
        command.addAll(Arrays.asList(arguments));
        try {
            final Process process = new ProcessBuilder(command)
                    .redirectInput(TERMINAL)
                    .redirectError(ProcessBuilder.Redirect.DISCARD)
                    .start();
            final ByteArrayOutputStream output = new ByteArrayOutputStream();
            try (InputStream in = process.getInputStream()) {
                in.transferTo(output);
            }
            return process.waitFor() == 0 ? output.toString(StandardCharsets.US_ASCII) : null;
        } catch (IOException e) {
            return null;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return null;
        }
    }
}
