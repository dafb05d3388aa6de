package quelmar.serovix.tool;

import java.util.concurrent.Callable;
import picocli.CommandLine.Command;
import picocli.CommandLine.Parameters;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;

@Command(name = "info", description = "A port's line settings, timeouts and modem lines.")
final class InfoCommand implements Callable<Integer> {
    @Parameters(paramLabel = "PORT", completionCandidates = CompletionValues.Ports.class, description = "/dev/ttyUSB0, COM3 or rfc2217://host:port")
    String portName;

    @Override
    public Integer call() throws SerialPortException {
        try (SerialPort port = SerialPort.open(portName)) {
            final LineSettings settings = port.settings();
            System.out.println(ControlCharacters.escape(port.name()));
            System.out.println("  line settings: " + settings.describe());
            System.out.println("  handshake:     " + (settings.handshake().isEmpty()
                    ? "none" : settings.handshake().toString()));
            System.out.println("  timeouts:      " + port.timeouts());
            System.out.println("  modem lines:   " + ModemLines.of(port));
        }
        return Main.OK;
    }
}
