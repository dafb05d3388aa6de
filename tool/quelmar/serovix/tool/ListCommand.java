package quelmar.serovix.tool;

import java.util.List;
import java.util.Optional;
import java.util.OptionalInt;
import java.util.concurrent.Callable;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortInfo;

@Command(name = "list", description = "The serial ports of this machine, with their descriptions, "
        + "USB ids, serial numbers and by-id names.")
final class ListCommand implements Callable<Integer> {
    @Option(names = "--json", description = "As a JSON array, one object per port.")
    boolean json;

    @Option(names = "--names", description = "The names only, one a line, for scripts and Tab completion.")
    boolean namesOnly;

    @Override
    public Integer call() {
        final List<SerialPortInfo> ports = SerialPort.list();
        if (json) {
            System.out.println(asJson(ports));
        } else if (namesOnly) {
            for (SerialPortInfo port : ports) System.out.println(ControlCharacters.escape(port.name()));
        } else if (ports.isEmpty()) {
            System.out.println("No serial ports found.");
        } else {
            System.out.print(asTable(ports));
        }
        return Main.OK;
    }

    private static String asTable(List<SerialPortInfo> ports) {
        final Table table = new Table("PORT", "DESCRIPTION", "USB ID", "SERIAL", "BY-ID");
        for (SerialPortInfo port : ports) {
            final String usbId = port.vendorId().isPresent()
                    ? hex(port.vendorId()) + ":" + hex(port.productId()) : "";
            table.add(port.name(), port.description(), usbId,
                    port.serialNumber().orElse(""), String.join(" ", port.byIdNames()));
        }
        return table.toString();
    }

    private static String asJson(List<SerialPortInfo> ports) {
        final StringBuilder out = new StringBuilder("[");
        for (SerialPortInfo port : ports) {
            out.append(out.length() > 1 ? ",\n " : "\n ")
                    .append("{\"name\": ").append(Json.string(port.name()))
                    .append(", \"description\": ").append(Json.string(port.description()))
                    .append(", \"vendorId\": ").append(Json.string(hexOrNull(port.vendorId())))
                    .append(", \"productId\": ").append(Json.string(hexOrNull(port.productId())))
                    .append(", \"manufacturer\": ").append(Json.string(orNull(port.manufacturer())))
                    .append(", \"product\": ").append(Json.string(orNull(port.product())))
                    .append(", \"serialNumber\": ").append(Json.string(orNull(port.serialNumber())))
                    .append(", \"byId\": ").append(Json.strings(port.byIdNames())).append('}');
        }
        return out.append(ports.isEmpty() ? "]" : "\n]").toString();
    }

    private static String orNull(Optional<String> text) {
        return text.orElse(null);
    }

    /** USB ids are written as four hex digits, as lsusb and the device's documents write them. */
    private static String hex(OptionalInt id) {
        return id.isPresent() ? String.format("%04x", id.getAsInt()) : "????";
    }

    private static String hexOrNull(OptionalInt id) {
        return id.isPresent() ? hex(id) : null;
    }
}
