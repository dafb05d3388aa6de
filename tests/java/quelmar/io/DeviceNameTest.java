package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The names the system opens, for the names users know. */
class DeviceNameTest {

    @ParameterizedTest(name = "\"{0}\" on Windows {1}: \"{2}\"")
    @CsvSource(delimiter = '|', value = {
        // A name with no folder and no drive is a device: \\.\ first, or CreateFile would open a
        // file of that name in the working folder (or nothing, for COM10 and above).
        "COM3           | true  | \\\\.\\COM3",
        "COM10          | true  | \\\\.\\COM10",
        "com256         | true  | \\\\.\\com256",
        "CNCA0          | true  | \\\\.\\CNCA0",
        "USBSER000      | true  | \\\\.\\USBSER000",
        "COM            | true  | \\\\.\\COM",
        "my port        | true  | \\\\.\\my port",
        // DOS's way of writing a device.
        "COM3:          | true  | \\\\.\\COM3",
        // Paths, the device namespace's own included, stay as they are.
        "\\\\.\\COM3    | true  | \\\\.\\COM3",
        "\\\\?\\GLOBALROOT\\Device\\Serial0 | true | \\\\?\\GLOBALROOT\\Device\\Serial0",
        "//./COM3       | true  | //./COM3",
        "C:\\ports\\a   | true  | C:\\ports\\a",
        "C:a            | true  | C:a",
        "ports\\a       | true  | ports\\a",
        "/dev/ttyUSB0   | true  | /dev/ttyUSB0",
        "''             | true  | ''",
        // Elsewhere a name is the system's to read.
        "COM3           | false | COM3",
        "CNCA0          | false | CNCA0",
        "/dev/ttyUSB0   | false | /dev/ttyUSB0",
    })
    void windowsDevicesGetTheDevicePrefix(String name, boolean onWindows, String device) {
        assertEquals(device, NativeSerialPort.deviceName(name, onWindows));
    }
}
