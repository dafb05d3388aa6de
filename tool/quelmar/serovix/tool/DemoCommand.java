package quelmar.serovix.tool;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import picocli.CommandLine.Command;
import quelmar.io.FlowControl;
import quelmar.io.LineSettings;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
import quelmar.io.Timeouts;

@Command(name = "demo", description = "Makes a virtual null-modem cable with socat, drives both ends "
        + "through the library and says of every step whether it worked; no hardware needed. "
        + "Linux only: it needs socat and pseudo-terminals.")
final class DemoCommand implements Callable<Integer> {
    private static final LineSettings SETTINGS = LineSettings.parse("115200 8N1").withFlowControl(FlowControl.NONE);
    private static final String REFUSED = "115200 7E1";
    private static final int READ_WAIT_MILLIS = 500;
    // Generous bounds: they catch a hang or a wait that never ends, not a slow machine.
    private static final int LATE_MILLIS = 1500;
    private static final int TRANSFER_WAIT_MILLIS = 5000;
    private static final int BLOCKED_MILLIS = 300;
    private static final int JOIN_SECONDS = 10;
    private static final int MEBIBYTE = 1 << 20;

    private interface Step {
        String run() throws Exception;
    }

    private SocatPair pair;
    private SerialPort a;
    private SerialPort b;
    private int failed;
    private int number;

    @Override
    public Integer call() throws Exception {
        if (HostSystem.isWindows()) {
            System.err.println("serovix: demo needs socat and a pair of pseudo-terminals, which Windows has "
                    + "not: run it on Linux. On Windows, serovix loopback COM3 tests a port with TX wired "
                    + "to RX, and serovix loopback COM3 --peer COM4 two ports joined by a null-modem cable "
                    + "(or a virtual pair).");
            return Main.FAILED;
        }
        System.out.println("Serovix demo: a virtual null-modem cable made by socat, the library on both ends.");
        try (SocatPair started = SocatPair.start()) {
            pair = started;
            try {
                runSteps();
            } finally {
                closePorts();
            }
        } catch (java.io.IOException e) {
            failed++;
            System.out.println("  FAIL  the virtual cable: " + Main.describe(e));
        }
        System.out.println(failed == 0 ? "All " + number + " steps ok." : failed + " of " + number + " steps failed.");
        return failed == 0 ? Main.OK : Main.FAILED;
    }

    private void runSteps() {
        step("a virtual null-modem cable", () -> pair.a() + " <-> " + pair.b());
        if (!step("open both ends", this::openBothEnds)) {
            System.out.println("        the other steps need both ends open: not run");
            return;
        }
        step("line settings set and read back", this::lineSettings);
        step("timeouts", this::timeouts);
        step("a message each way", this::messages);
        step("a read that times out on time", this::readTimeout);
        step("opening a missing port", this::missingPort);
        step("a refused setting, and the settings kept", this::refusedSetting);
        step("1 MiB from A to B, every byte checked", this::transfer);
        step("closing a port another thread is blocked on", this::closeWhileBlocked);
    }

    /** Prints "ok" and what the step showed, or "FAIL" and what went wrong. */
    private boolean step(String title, Step step) {
        number++;
        String outcome;
        boolean ok;
        try {
            outcome = step.run();
            ok = true;
        } catch (StepFailed e) {
            outcome = e.getMessage();
            ok = false;
        } catch (Exception e) {
            outcome = Main.describe(e);
            ok = false;
        }
        if (!ok) failed++;
        System.out.printf("  %-4s  %2d. %s: %s%n", ok ? "ok" : "FAIL", number, title, outcome);
        System.out.flush();
        return ok;
    }

    private String openBothEnds() throws SerialPortException {
        a = SerialPort.open(pair.a().toString());
        b = SerialPort.open(pair.b().toString());
        return "A is " + a.name() + ", B is " + b.name();
    }

    private String lineSettings() throws SerialPortException, StepFailed {
        final List<String> read = new ArrayList<>();
        for (SerialPort end : new SerialPort[] {a, b}) {
            end.configure(SETTINGS);
            final LineSettings back = end.settings();
            expect(back.toString().equals(SETTINGS.toString()) && back.flowControl() == FlowControl.NONE,
                    end.name() + " reads back " + back.describe());
            read.add(back.describe());
        }
        return "set " + SETTINGS + " on both, read back \"" + read.get(0) + "\"";
    }

    private String timeouts() {
        final Timeouts timeouts = Timeouts.firstByteOrMillis(READ_WAIT_MILLIS);
        a.setTimeouts(timeouts);
        b.setTimeouts(timeouts);
        return "reads on both return on the first bytes or after " + READ_WAIT_MILLIS + " ms (" + b.timeouts() + ")";
    }

    private String messages() throws SerialPortException, StepFailed {
        return send(a, b, "Hello from A") + ", " + send(b, a, "Hello from B");
    }

    private String send(SerialPort from, SerialPort to, String message) throws SerialPortException, StepFailed {
        final byte[] bytes = message.getBytes(StandardCharsets.US_ASCII);
        from.write(bytes);
        final byte[] arrived = readFully(to, bytes.length);
        expect(Arrays.equals(bytes, arrived), "sent \"" + message + "\", got \""
                + new String(arrived, StandardCharsets.US_ASCII) + "\"");
        return "\"" + message + "\" arrived";
    }

    private String readTimeout() throws SerialPortException, StepFailed {
        final long start = System.nanoTime();
        final int count = b.read(new byte[16]);
        final long tookMillis = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - start);
        expect(count == 0, count + " bytes came in on an idle line");
        expect(tookMillis >= READ_WAIT_MILLIS && tookMillis < READ_WAIT_MILLIS + LATE_MILLIS,
                "returned after " + tookMillis + " ms, asked for " + READ_WAIT_MILLIS + " ms");
        return "0 bytes after " + tookMillis + " ms, asked for " + READ_WAIT_MILLIS + " ms";
    }

    private String missingPort() throws StepFailed {
        try (SerialPort port = SerialPort.open(pair.missing().toString())) {
            throw new StepFailed(port.name() + " opened though it does not exist");
        } catch (SerialPortException e) {
            expect(e.kind() == SerialPortException.Kind.NO_SUCH_PORT, "failed as " + e.kind() + ": " + e.getMessage());
            return "code " + e.code() + ", \"" + e.systemText() + "\"";
        }
    }

    private String refusedSetting() throws SerialPortException, StepFailed {
        // A pseudo-terminal carries 8 data bits without parity only.
        try {
            a.configure(LineSettings.parse(REFUSED));
            throw new StepFailed(REFUSED + " was taken by a pseudo-terminal");
        } catch (SerialPortException e) {
            expect(e.kind() == SerialPortException.Kind.INVALID_SETTING, "failed as " + e.kind() + ": " + e.getMessage());
            final LineSettings kept = a.settings();
            expect(kept.toString().equals(SETTINGS.toString()), "the port now has " + kept);
            return REFUSED.substring(REFUSED.indexOf(' ') + 1) + " refused with code " + e.code() + " (\""
                    + e.systemText() + "\"), still " + kept;
        }
    }

    private String transfer() throws Exception {
        final byte[] data = BlockPattern.block(1, MEBIBYTE);
        b.setTimeouts(Timeouts.firstByteOrMillis(TRANSFER_WAIT_MILLIS));
        final long start = System.nanoTime();
        final FutureTask<Integer> writing = inBackground(() -> a.write(data));
        final byte[] arrived = readFully(b, data.length);
        final long took = System.nanoTime() - start;
        finish(writing);
        final int wrong = BlockPattern.wrongBytes(data, arrived, arrived.length);
        expect(wrong == 0, wrong + " of " + data.length + " bytes lost or wrong");
        return data.length + " bytes in " + Amounts.duration(took) + ", " + Amounts.rate(data.length, took)
                + ", all as sent";
    }

    private String closeWhileBlocked() throws Exception {
        b.setTimeouts(Timeouts.blocking());
        final FutureTask<Integer> reading = inBackground(() -> b.read(new byte[1]));
        Thread.sleep(BLOCKED_MILLIS);
        expect(!reading.isDone(), "the read did not block");
        final long start = System.nanoTime();
        b.close();
        try {
            final int count = finish(reading);
            throw new StepFailed("the read returned " + count + " bytes instead of failing");
        } catch (SerialPortException e) {
            final long tookMillis = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - start);
            return "the blocked read ended " + tookMillis + " ms after close: " + e.getMessage();
        }
    }

    private static byte[] readFully(SerialPort port, int count) throws SerialPortException, StepFailed {
        final byte[] data = new byte[count];
        for (int received = 0; received < count; ) {
            final int read = port.read(data, received, count - received);
            expect(read > 0, "only " + received + " of " + count + " bytes arrived");
            received += read;
        }
        return data;
    }

    private static FutureTask<Integer> inBackground(Callable<Integer> work) {
        final FutureTask<Integer> task = new FutureTask<>(work);
        final Thread thread = new Thread(task, "serovix-demo-other-thread");
        thread.setDaemon(true);
        thread.start();
        return task;
    }

    /** The other thread's result, or its exception as if thrown here. */
    private static int finish(FutureTask<Integer> task) throws Exception {
        try {
            return task.get(JOIN_SECONDS, TimeUnit.SECONDS);
        } catch (ExecutionException e) {
            throw e.getCause() instanceof Exception ? (Exception) e.getCause() : e;
        } catch (TimeoutException e) {
            throw new StepFailed("the other thread still runs after " + JOIN_SECONDS + " s");
        }
    }

    private void closePorts() {
        if (a != null) a.close();
        if (b != null) b.close();
    }

    private static void expect(boolean condition, String otherwise) throws StepFailed {
        if (!condition) throw new StepFailed(otherwise);
    }

    /** A step that showed something other than it should. */
    private static final class StepFailed extends Exception {
        private static final long serialVersionUID = 1;

        StepFailed(String message) {
            super(message);
        }
    }
}
