package quelmar.serovix.tool;

import picocli.CommandLine.ITypeConverter;
import picocli.CommandLine.Option;
import picocli.CommandLine.TypeConversionException;
import quelmar.io.FlowControl;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;

/** The line settings a command may be given, and putting them on the port. */
final class LineOptions {
    // What --baud goes with when --settings does not say.
    private static final String DEFAULT_FRAME = "8N1";
    private static final LineSettings DEFAULT = LineSettings.parse("9600 " + DEFAULT_FRAME);

    @Option(names = "--settings", paramLabel = "\"BAUD 8N1\"", converter = Parse.class,
            description = "Line settings such as \"115200 8N1\" or \"9600 7E2\"; "
                    + "without it (and --baud), the port keeps its own.")
    LineSettings settings;

    @Option(names = {"-b", "--baud"}, paramLabel = "RATE", completionCandidates = CompletionValues.BaudRates.class,
            description = "The baud rate, with the data bits, parity and stop bits of --settings, "
                    + "else " + DEFAULT_FRAME + "; it wins over the rate in --settings.")
    Integer baudRate;

    @Option(names = "--flow", paramLabel = "none|system", defaultValue = "none",
            completionCandidates = CompletionValues.Flow.class,
            description = "none: all handshaking off (the default); system: as the system has it.")
    FlowControl flow;

    /** Whether the command was given a baud rate; the rest may come from the port. */
    boolean baudRateGiven() {
        return baudRate != null;
    }

    /** The settings asked for, or the port's own, with the flow control asked for. */
    LineSettings apply(SerialPort port) throws SerialPortException {
        LineSettings base = settings != null ? settings : baudRate != null ? DEFAULT : port.settings();
        if (baudRate != null) base = base.withBaudRate(baudRate);
        configure(port, base.withFlowControl(flow));
        return port.settings();
    }

    /** Configures the port; a refusal names the settings: "refused 7E1 at 921600: ...". */
    static void configure(SerialPort port, LineSettings settings) throws SerialPortException {
        final String frame = settings.dataBits() + String.valueOf(settings.parity().letter())
                + settings.stopBits().text();
        Refused.unless(port, frame + " at " + settings.baudRate(), () -> port.configure(settings));
    }

    static final class Parse implements ITypeConverter<LineSettings> {
        @Override
        public LineSettings convert(String text) {
            try {
                return LineSettings.parse(text);
            } catch (IllegalArgumentException e) {
                throw new TypeConversionException(e.getMessage());
            }
        }
    }
}
