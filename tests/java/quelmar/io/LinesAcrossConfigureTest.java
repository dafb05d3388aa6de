package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Proxy;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * DTR and RTS stay as the user set them across configure, although switching handshaking off
 * lowers them. A pseudo-terminal has no modem lines, so their levels are those of a device that
 * lowers both lines when its handshaking goes off, as Windows' drivers and our POSIX layer do;
 * the calls on a real port are shown on a pseudo-terminal.
 */
class LinesAcrossConfigureTest {
    private static final LineSettings NO_FLOW_CONTROL = LineSettings.parse("115200 8N1");

    /** A device with DTR and RTS high and handshaking on, as after open. */
    static final class LinesModel implements PortDevice {
        boolean handshakeOn = true;
        boolean dtr = true;
        boolean rts = true;

        @Override
        public boolean applySettings(LineSettings settings) {
            if (settings.flowControl() != FlowControl.NONE || !handshakeOn) return false;
            handshakeOn = false;
            dtr = false;
            rts = false;
            return true;
        }

        @Override
        public void applyDtr(boolean on) {
            dtr = on;
        }

        @Override
        public void applyRts(boolean on) {
            rts = on;
        }

        @Override
        public int readSome(byte[] buffer, int offset, int length, int waitMillis) {
            return 0;
        }

        @Override
        public int writeSome(byte[] data, int offset, int length, int waitMillis) {
            return length;
        }

        @Override
        public LineSettings readSettings() {
            return NO_FLOW_CONTROL;
        }

        @Override
        public int bytesAvailable() {
            return 0;
        }

        @Override
        public boolean drainOutput(int waitMillis) {
            return true;
        }

        @Override
        public void discard(Set<Purge> what) {}

        @Override
        public void applyBreak(boolean on) {}

        @Override
        public ModemStatus readModemStatus() {
            return new ModemStatus(false, false, false, false);
        }

        @Override
        public void release() {}
    }

    /** The device, with its calls that touch the lines written down with their outcomes. */
    static PortDevice recording(PortDevice device, List<String> calls) {
        return (PortDevice) Proxy.newProxyInstance(PortDevice.class.getClassLoader(),
                new Class<?>[] {PortDevice.class}, (proxy, method, arguments) -> {
                    final String name = method.getName();
                    final String call = name.equals("applySettings")
                            ? "settings " + ((LineSettings) arguments[0]).flowControl()
                            : name + "(" + (arguments == null ? "" : arguments[0]) + ")";
                    final boolean lines = name.equals("applySettings") || name.equals("applyDtr")
                            || name.equals("applyRts");
                    try {
                        final Object result = method.invoke(device, arguments);
                        if (lines) calls.add(call + (result == null ? "" : " -> " + result));
                        return result;
                    } catch (InvocationTargetException e) {
                        final Throwable failure = e.getCause();
                        if (lines && failure instanceof SerialPortException refused) {
                            calls.add(call + " -> " + refused.kind().name());
                        }
                        throw failure;
                    }
                });
    }

    /** A call of the user's. */
    interface Step {
        void on(SerialPort port) throws SerialPortException;
    }

    static Stream<Arguments> theLinesStayAsTheUserSetThem() {
        final Step configure = port -> port.configure(NO_FLOW_CONTROL);
        final Step system = port -> port.configure(NO_FLOW_CONTROL.withFlowControl(FlowControl.SYSTEM));
        return Stream.of(
                arguments("open, then no flow control", List.of(configure), true, true,
                        List.of("settings NONE -> true", "applyDtr(true)", "applyRts(true)")),
                arguments("DTR lowered, then no flow control",
                        List.of((Step) port -> port.setDtr(false), configure), false, true,
                        List.of("applyDtr(false)", "settings NONE -> true", "applyDtr(false)",
                                "applyRts(true)")),
                arguments("no flow control, RTS lowered, no flow control again",
                        List.of(configure, (Step) port -> port.setRts(false), configure), true, false,
                        List.of("settings NONE -> true", "applyDtr(true)", "applyRts(true)",
                                "applyRts(false)", "settings NONE -> false")),
                arguments("flow control as the system has it", List.of(system), true, true,
                        List.of("settings SYSTEM -> false")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void theLinesStayAsTheUserSetThem(String what, List<Step> steps, boolean dtr, boolean rts,
            List<String> expectedCalls) throws Exception {
        final LinesModel lines = new LinesModel();
        final List<String> calls = new ArrayList<>();
        try (SerialPort port = new SerialPort("model", recording(lines, calls))) {
            for (Step step : steps) step.on(port);
        }
        assertEquals(dtr, lines.dtr, "DTR");
        assertEquals(rts, lines.rts, "RTS");
        assertEquals(expectedCalls, calls);
    }

    @Test
    void onARealPortTheFirstConfigureSetsTheLinesAgainAndLaterOnesLeaveThemAlone()
            throws Exception {
        final List<String> calls = new ArrayList<>();
        try (SocatPair pty = SocatPair.start();
                SerialPort port = new SerialPort(pty.a,
                        recording(NativeSerialPort.openDevice(pty.a), calls))) {
            port.configure(NO_FLOW_CONTROL);
            port.configure(NO_FLOW_CONTROL.withBaudRate(9600));
            assertEquals(FlowControl.NONE, port.settings().flowControl());
            // A pseudo-terminal has no lines to set, which must not fail the settings.
            assertEquals(List.of("settings NONE -> true", "applyDtr(true) -> NOT_SUPPORTED",
                    "applyRts(true) -> NOT_SUPPORTED", "settings NONE -> false"), calls);
        }
    }
}
