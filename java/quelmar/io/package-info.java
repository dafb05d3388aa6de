/**
 * Serial ports for Java 8 and later, on Linux (x86_64, ARM) and Windows (x64), with the native
 * library inside the jar.
 *
 * <p>{@link quelmar.io.SerialPort} is what programs hold: {@link quelmar.io.SerialPort#open
 * opened} by name ({@code /dev/ttyUSB0}, {@code COM3}, or a network port's address), configured
 * with one immutable {@link quelmar.io.LineSettings} value ({@code "115200 8N1"}), read and written
 * within {@link quelmar.io.Timeouts}, and closed from any thread:
 *
 * <pre>{@code
 * try (SerialPort port = SerialPort.open("/dev/ttyUSB0")) {
 *     port.configure(LineSettings.parse("115200 8N1"));
 *     port.setTimeouts(Timeouts.firstByteOrMillis(500));
 *     port.write(request);
 *     int count = port.read(reply);   // 0 when nothing came within 500 ms
 * } catch (SerialPortException e) {
 *     // e.kind(): NO_SUCH_PORT, PORT_BUSY, NO_PERMISSION, DEVICE_GONE, ...
 * }
 * }</pre>
 *
 * <p>Whole messages (lines, delimited, fixed-length or marked frames, replies that end at a
 * silence) come from a {@link quelmar.io.FramedReader} ({@link quelmar.io.SerialPort#frames}) or a
 * {@link quelmar.io.FramedListener}, cut by a {@link quelmar.io.Framing}.
 *
 * <p>{@link quelmar.io.SerialPort#list()} finds the ports of this machine
 * ({@link quelmar.io.SerialPortInfo}); a {@link quelmar.io.PortMatch} finds them by what they are
 * (USB ids, serial number), a {@link quelmar.io.PortWatch} tells of them as they come and go, and
 * a {@link quelmar.io.ConnectedPort} keeps a connection to a device that is unplugged and plugged
 * back in. A failure is a {@link quelmar.io.SerialPortException}
 * whose {@link quelmar.io.SerialPortException.Kind Kind} programs handle and whose message, with
 * the system's code and text, is for people. {@link quelmar.io.Serovix} is the raw layer under it
 * all: the natives, which behave as Windows' communications functions on every system.
 */
package quelmar.io;
