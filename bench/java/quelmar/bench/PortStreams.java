package quelmar.bench;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.concurrent.Callable;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.stream.Collectors;
import quelmar.io.IdlePort;
import quelmar.io.LineSettings;
import quelmar.io.ModemStatus;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
import quelmar.io.SerialPortTimeoutException;
import quelmar.io.Timeouts;

/** The Java API: a SerialPort, its streams for the transfers, and its read for the timed cases. */
final class PortStreams implements Contender {
    @Override
    public String name() {
        return "SerialPort";
    }

    private static SerialPort open(String port, Timeouts timeouts) throws SerialPortException {
        final SerialPort opened = SerialPort.open(port);
        opened.setTimeouts(timeouts);
        return opened;
    }

    private static void writeFor(OutputStream out, int chunk, long total) throws Exception {
        final byte[] data = new byte[chunk];
        for (long sent = 0; sent < total; sent += chunk) out.write(data, 0, chunk);
    }

    @Override
    public double writeRate(String port, int chunk, long total) throws Exception {
        try (SerialPort serial = open(port, Timeouts.blocking())) {
            final long start = System.nanoTime();
            writeFor(serial.getOutputStream(), chunk, total);
            return Timing.rate(total, start);
        }
    }

    @Override
    public double readRate(String port, int chunk, long total) throws Exception {
        try (SerialPort serial = open(port, Timeouts.firstByteOrMillis(1000))) {
            final InputStream in = serial.getInputStream();
            final byte[] data = new byte[chunk];
            final long start = System.nanoTime();
            for (long got = 0; got < total;) got += in.read(data, 0, chunk);
            return Timing.rate(total, start);
        }
    }

    @Override
    public double[] roundTrip(String port, int count, boolean singleByteCalls) throws Exception {
        try (SerialPort serial = open(port, Timeouts.firstByteOrMillis(1000))) {
            final InputStream in = serial.getInputStream();
            final OutputStream out = serial.getOutputStream();
            final byte[] one = {'a'};
            final double[] micros = new double[count];
            for (int i = 0; i < count; ++i) {
                final long start = System.nanoTime();
                if (singleByteCalls) {
                    out.write('a');
                    in.read();
                } else {
                    out.write(one, 0, 1);
                    in.read(one, 0, 1);
                }
                micros[i] = (System.nanoTime() - start) / 1e3;
            }
            return Timing.medianAndP99(micros);
        }
    }

    // The stream would throw a timeout for a read that finds nothing: the port's own read says 0.
    @Override
    public double zeroReadNanos(String port, long count) throws Exception {
        try (SerialPort serial = open(port, Timeouts.nonBlocking())) {
            final byte[] one = new byte[1];
            for (long i = 0; i < count / 10; ++i) serial.read(one, 0, 1);
            final long start = System.nanoTime();
            for (long i = 0; i < count; ++i) serial.read(one, 0, 1);
            return Timing.nanosEach(count, start);
        }
    }

    @Override
    public double streamZeroReadNanos(String port, long count) throws Exception {
        try (SerialPort serial = open(port, Timeouts.nonBlocking())) {
            final InputStream in = serial.getInputStream();
            final byte[] one = new byte[1];
            for (long i = 0; i < count / 10; ++i) readNothing(in, one);
            final long start = System.nanoTime();
            for (long i = 0; i < count; ++i) readNothing(in, one);
            return Timing.nanosEach(count, start);
        }
    }

    private static void readNothing(InputStream in, byte[] one) throws IOException {
        try {
            in.read(one, 0, 1);
        } catch (SerialPortTimeoutException nothing) {
            // what a poll of a stream meets every time
        }
    }

    // The timeouts of the bulk rows: a blocking write, a read that takes what has arrived.
    @Override
    public double[] apiCostNanos(long count) throws Exception {
        try (SerialPort idle = IdlePort.open()) {
            final byte[] data = new byte[64];
            final OutputStream out = idle.getOutputStream();
            for (long i = 0; i < count / 10; ++i) out.write(data, 0, data.length);
            long start = System.nanoTime();
            for (long i = 0; i < count; ++i) out.write(data, 0, data.length);
            final double write = Timing.nanosEach(count, start);
            idle.setTimeouts(Timeouts.firstByteOrMillis(1000));
            final InputStream in = idle.getInputStream();
            for (long i = 0; i < count / 10; ++i) in.read(data, 0, data.length);
            start = System.nanoTime();
            for (long i = 0; i < count; ++i) in.read(data, 0, data.length);
            return new double[] {write, Timing.nanosEach(count, start)};
        }
    }

    @Override
    public double floorNanos(long count) {
        return Double.NaN;
    }

    @Override
    public double[] timedRead(String port, int count, int millis) throws Exception {
        try (SerialPort serial = open(port, Timeouts.nonBlocking())) {
            final byte[] one = new byte[1];
            final Runnable read = () -> {
                try {
                    serial.read(one, 0, 1);
                } catch (SerialPortException e) {
                    throw new IllegalStateException(e);
                }
            };
            Timing.compileLateness(read);
            serial.setTimeouts(Timeouts.totalMillis(millis));
            return Timing.lateness(count, millis, read);
        }
    }

    @Override
    public double smallTransferNanos(String port, long count, int size) throws Exception {
        try (SerialPort serial = open(port, Timeouts.nonBlocking())) {
            final byte[] array = new byte[size];
            for (long i = 0; i < count / 10; ++i) {
                serial.write(array, 0, 16);
                serial.read(array, 16, 16);
            }
            final long start = System.nanoTime();
            for (long i = 0; i < count; ++i) {
                serial.write(array, 0, 16);
                serial.read(array, 16, 16);
            }
            return Timing.nanosEach(count, start);
        }
    }

    @Override
    public double[] listenerLatency(String port, int count) throws Exception {
        try (SerialPort serial = open(port, Timeouts.blocking())) {
            final Timing.Arrival arrival = new Timing.Arrival();
            serial.onData(data -> arrival.stamp());
            final byte[] one = {'a'};
            return Timing.deliveryLatency(count, arrival, () -> serial.write(one));
        }
    }

    @Override
    public double idleListenerCpu(List<String> ports, int millis) throws Exception {
        return onListenedPorts(ports, serial -> serial.onData(data -> {}),
                () -> Timing.idleCpuPerPort(listenerThreads(ports), ports.size(), millis));
    }

    /** A listener of some kind set on every port. */
    private interface Listen {
        void on(SerialPort port) throws Exception;
    }

    /** What `measure` gives while every port is open with `listen` set; the ports closed after. */
    private static double onListenedPorts(List<String> ports, Listen listen, Callable<Double> measure)
            throws Exception {
        final List<SerialPort> opened = new ArrayList<>();
        try {
            for (String port : ports) {
                opened.add(SerialPort.open(port));
                listen.on(opened.get(opened.size() - 1));
            }
            return measure.call();
        } finally {
            for (SerialPort serial : opened) serial.close();
        }
    }

    @Override
    public double[] lineChangeLatency(int count) throws Exception {
        final AtomicBoolean cts = new AtomicBoolean();
        final ModemStatus off = new ModemStatus(false, false, false, false);
        final ModemStatus on = new ModemStatus(true, false, false, false);
        try (SerialPort serial = IdlePort.openWithLines(() -> cts.get() ? on : off)) {
            final Timing.Arrival arrival = new Timing.Arrival();
            serial.onLineChange(change -> arrival.stamp());
            // At random times against the polling, so that every phase of it is met.
            final long period = TimeUnit.MILLISECONDS.toNanos(SerialPort.LINE_POLL_MILLIS);
            final double[] micros = Timing.deliveryMicros(count, arrival, () -> cts.set(!cts.get()),
                    () -> ThreadLocalRandom.current().nextLong(period));
            final double[] millis = Arrays.stream(micros).map(us -> us / 1e3).toArray();
            return new double[] {Timing.percentile(millis, 0.5), Timing.percentile(millis, 0.99),
                    Timing.percentile(millis, 1)};
        }
    }

    @Override
    public double idleLineListenerCpu(List<String> ports, int millis) throws Exception {
        return onListenedPorts(ports, serial -> serial.onLineChange(change -> {}), () -> Timing.idleCpuPerPort(
                threadsNamed(Set.of("serovix line poller"), 1), ports.size(), millis));
    }

    // The threads that SerialPort started for the listeners, known by the names it gives them.
    private static List<Thread> listenerThreads(List<String> ports) {
        return threadsNamed(ports.stream().map(port -> "serovix listener " + port)
                .collect(Collectors.toSet()), ports.size());
    }

    private static List<Thread> threadsNamed(Set<String> names, int expected) {
        final List<Thread> found = Thread.getAllStackTraces().keySet().stream()
                .filter(thread -> names.contains(thread.getName())).toList();
        if (found.size() != expected) {
            throw new IllegalStateException(found.size() + " threads named " + names + ", not " + expected);
        }
        return found;
    }

    @Override
    public double[] firstUseMillis(String port) throws Exception {
        return ExternalProgram.firstUseInFreshJvms("first-use-api", port);
    }

    /** Open, 115200 8N1, a byte out to the echo and back; the first time, then warm (ms). */
    static double[] firstUse(String port) throws Exception {
        return Timing.firstAndWarm(() -> {
            final long start = System.nanoTime();
            try (SerialPort serial = SerialPort.open(port)) {
                serial.configure(LineSettings.parse("115200 8N1"));
                serial.setTimeouts(Timeouts.firstByteOrMillis(1000));
                serial.write(new byte[] {'a'});
                if (serial.read(new byte[1]) != 1) throw new IllegalStateException("no echo");
                return (System.nanoTime() - start) / 1e6;
            }
        });
    }

    @Override
    public double parallelWriteRate(List<String> ports, int chunk, long total) throws Exception {
        final List<SerialPort> opened = new ArrayList<>();
        try {
            for (String port : ports) opened.add(open(port, Timeouts.blocking()));
            return Timing.parallel(ports, total, port ->
                    writeFor(opened.get(ports.indexOf(port)).getOutputStream(), chunk, total));
        } finally {
            for (SerialPort serial : opened) serial.close();
        }
    }
}
