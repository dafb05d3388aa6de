package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The names the system opens, for the names users know. */
class DeviceNameTest {

    @ParameterizedTest(name = "\"{0}\" on Windows {1}: \"{2}\"")
    @CsvSource(delimiter = '|', value = {
        "COM3           | true  | \\\\.\\COM3",
        "COM10          | true  | \\\\.\\COM10",
        "com256         | true  | \\\\.\\com256",
        "\\\\.\\COM3    | true  | \\\\.\\COM3",
        "COM            | true  | COM",
        "COM3:          | true  | COM3:",
        "/dev/ttyUSB0   | true  | /dev/ttyUSB0",
        "COM3           | false | COM3",
        "/dev/ttyUSB0   | false | /dev/ttyUSB0",
    })
    void windowsPortsGetTheDevicePrefix(String name, boolean onWindows, String device) {
        assertEquals(device, NativeSerialPort.deviceName(name, onWindows));
    }
}
