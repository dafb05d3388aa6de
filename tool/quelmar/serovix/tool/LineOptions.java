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
    @Option(names = "--settings", paramLabel = "\"BAUD 8N1\"", converter = Parse.class,
            description = "Line settings such as \"115200 8N1\" or \"9600 7E2\"; "
                    + "without it, the port keeps its own.")
    LineSettings settings;

    @Option(names = "--flow", paramLabel = "none|system", defaultValue = "none",
            description = "none: all handshaking off (the default); system: as the system has it.")
    FlowControl flow;

    /** The settings asked for, or the port's own, with the flow control asked for. */
    LineSettings apply(SerialPort port) throws SerialPortException {
        final LineSettings base = settings != null ? settings : port.settings();
        port.configure(base.withFlowControl(flow));
        return port.settings();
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
