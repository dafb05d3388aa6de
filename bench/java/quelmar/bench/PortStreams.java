package quelmar.bench;

import java.io.InputStream;
import java.io.OutputStream;
import java.util.ArrayList;
import java.util.List;
import quelmar.io.IdlePort;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortException;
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
