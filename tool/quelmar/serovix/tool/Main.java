package quelmar.serovix.tool;

import java.io.IOException;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;
import picocli.CommandLine;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.ParseResult;
import picocli.CommandLine.ScopeType;

/** The serovix command: its subcommands, and the one place where failures become exit codes. */
@Command(name = "serovix",
        scope = ScopeType.INHERIT,
        mixinStandardHelpOptions = true,
        version = "serovix " + Main.VERSION,
        description = "A terminal, file transfer, port listing, port server and loopback test for "
                + "serial ports.",
        subcommands = {ListCommand.class, InfoCommand.class, TermCommand.class, SendCommand.class,
            RecvCommand.class, ServeCommand.class, LoopbackCommand.class, DemoCommand.class},
        exitCodeListHeading = "%nExit codes:%n",
        exitCodeList = {"0:done", "1:the port, a file or the transfer failed", "2:wrong arguments",
            "3:XMODEM/YMODEM: no answer within the retries, or the far end broke the protocol",
            "4:XMODEM/YMODEM: the far end cancelled", "5:YMODEM: a file name from the far end refused, "
                + "or a file of that name there already (without --force)"})
public final class Main {
    static final String VERSION = "0.1.0";
    static final int OK = 0;
    static final int FAILED = 1;
    static final int USAGE = 2;
    static final int TRANSFER_FAILED = 3;
    static final int CANCELLED = 4;
    static final int REFUSED = 5;

    @Option(names = "--debug", scope = ScopeType.INHERIT,
            description = "On a failure, print the stack trace too.")
    boolean debug;

    @Option(names = "--progress", scope = ScopeType.INHERIT,
            description = "Draw a transfer's progress bar on standard error even where serovix cannot "
                    + "tell that it is a terminal (Windows, where it draws none unless asked).")
    boolean progress;

    public static void main(String[] args) {
        System.exit(run(args));
    }

    static int run(String... args) {
        final CommandLine commandLine = new CommandLine(new Main());
        commandLine.setCaseInsensitiveEnumValuesAllowed(true);
        commandLine.setParameterExceptionHandler(Main::usageError);
        commandLine.setExecutionExceptionHandler((failure, command, parsed) -> {
            final PrintWriter err = command.getErr();
            if (asked(parsed, "--debug")) printTrace(failure, err);
            err.println("serovix: " + describe(failure));
            err.flush();
            return exitCode(failure);
        });
        commandLine.setExecutionStrategy(parsed -> {
            Progress.askForBar(asked(parsed, "--progress"));
            return new CommandLine.RunLast().execute(parsed);
        });
        return commandLine.execute(args);
    }

    private static int usageError(ParameterException failure, String[] args) {
        final CommandLine command = failure.getCommandLine();
        final PrintWriter err = command.getErr();
        err.println(command.getCommandSpec().qualifiedName() + ": " + failure.getMessage()
                + " (see " + command.getCommandSpec().qualifiedName() + " --help)");
        err.flush();
        return USAGE;
    }

    private static int exitCode(Exception failure) {
        if (failure instanceof IllegalArgumentException) return USAGE;
        if (!(failure instanceof TransferFailure)) return FAILED;
        return switch (((TransferFailure) failure).outcome()) {
            case FAILED -> TRANSFER_FAILED;
            case CANCELLED -> CANCELLED;
            case REFUSED -> REFUSED;
            // The JVM ends with the signal's own status.
            case STOPPED -> FAILED;
        };
    }

    /** The stack trace, its messages escaped; the tab that starts a frame's line kept. */
    private static void printTrace(Throwable failure, PrintWriter err) {
        final StringWriter trace = new StringWriter();
        failure.printStackTrace(new PrintWriter(trace));
        for (String line : trace.toString().split("\\R")) {
            final int indent = line.length() - line.stripLeading().length();
            err.println(line.substring(0, indent) + ControlCharacters.escape(line.substring(indent)));
        }
    }

    /** Whether an option inherited by every command was given at any level. */
    private static boolean asked(ParseResult parsed, String option) {
        for (ParseResult level = parsed; level != null; level = level.subcommand()) {
            if (level.hasMatchedOption(option)) return true;
        }
        return false;
    }

    /**
     * One line: the port's own message carries the system's code and text, and may carry what a
     * device or a server sent, escaped.
     */
    static String describe(Throwable failure) {
        return ControlCharacters.escape(plainly(failure));
    }

    private static String plainly(Throwable failure) {
        if (failure instanceof NoSuchFileException) {
            return ((FileSystemException) failure).getFile() + ": no such file";
        }
        if (failure instanceof AccessDeniedException) {
            return ((FileSystemException) failure).getFile() + ": permission denied";
        }
        final String message = failure.getMessage();
        if (failure instanceof IOException || failure instanceof IllegalArgumentException) {
            return message != null ? message : failure.getClass().getSimpleName();
        }
        return "unexpected " + failure;
    }
}
