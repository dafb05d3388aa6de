package quelmar.io;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Comparator;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The serial ports of a Windows machine, from the registry's serial-comm map, where each port
 * driver records the ports it has: one REG_SZ value per port, named after the driver's device
 * ({@code \Device\Serial0}, {@code \Device\VCP0}) and holding the COM name. It is read with
 * {@code reg query}, which every Windows has, so that no native is needed for it.
 */
final class SerialCommMap {
    static final String KEY = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
    /** reg answers at once; this only keeps a stuck one from holding up the caller. */
    private static final long QUERY_TIMEOUT_MILLIS = 10_000;
    /** A value line: its name (which may hold spaces), the type, the data; reg pads with spaces. */
    private static final Pattern STRING_VALUE =
            Pattern.compile("^\\s*(\\S.*?)\\s+REG_SZ\\s+(\\S.*?)\\s*$");
    private static final String DEVICE_PREFIX = "\\Device\\";

    private SerialCommMap() {}

    /** The ports in the map, sorted by name; empty where the key is missing (no ports) or reg fails. */
    static List<SerialPortInfo> read() {
        return parse(CommandOutput.of(regQuery(), QUERY_TIMEOUT_MILLIS));
    }

    /**
     * reg.exe by its full path: a bare "reg" would be looked for in the working folder first, where
     * anyone able to write there could put a program of their own.
     */
    private static List<String> regQuery() {
        String windows = System.getenv("SystemRoot");
        if (windows == null || windows.isEmpty()) {
            windows = "C:\\Windows";
        }
        return Arrays.asList(windows + "\\System32\\reg.exe", "query", KEY);
    }

    /**
     * The ports in what {@code reg query HKLM\HARDWARE\DEVICEMAP\SERIALCOMM} printed, sorted by
     * name; lines that are not a string value (the key's name, blank lines, an error) are left out.
     */
    static List<SerialPortInfo> parse(String regQueryOutput) {
        List<SerialPortInfo> ports = new ArrayList<>();
        for (String line : regQueryOutput.split("\\R")) {
            Matcher value = STRING_VALUE.matcher(line);
            if (value.matches()) {
                ports.add(new SerialPortInfo(value.group(2), driverDevice(value.group(1)), null, null,
                        null, null, null, Collections.<String>emptyList()));
            }
        }
        ports.sort(Comparator.comparing(SerialPortInfo::name, NaturalOrder.INSTANCE));
        return ports;
    }

    /** "\Device\VCP0" as "VCP0": the driver's device, which is all the map tells about the port. */
    private static String driverDevice(String valueName) {
        boolean prefixed = valueName.regionMatches(true, 0, DEVICE_PREFIX, 0, DEVICE_PREFIX.length())
                && valueName.length() > DEVICE_PREFIX.length();
        return prefixed ? valueName.substring(DEVICE_PREFIX.length()) : valueName;
    }
}
