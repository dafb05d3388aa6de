package quelmar.bench;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import quelmar.io.SerialPort;
import quelmar.io.Serovix;

/** The seventeen natives called directly, as the Java API itself calls them. */
final class NativeCalls implements Contender {
    private static final int MAXDWORD = Serovix.MAXDWORD;
    private static final int LISTENER_BUFFER = 8192;

    @Override
    public String name() {
        return "Serovix";
    }

    private static long open(String port, int interval, int multiplier, int constant) {
        final long handle = Serovix.openSerialPort(port);
        if (handle == Serovix.NO_PORT) {
            throw new IllegalStateException(port + ": code " + Serovix.getLastError());
        }
        setReadTimeouts(handle, interval, multiplier, constant);
        return handle;
    }

    private static void setReadTimeouts(long handle, int interval, int multiplier, int constant) {
        if (!Serovix.setSerialTimeouts(handle, interval, multiplier, constant, 0, 0)) {
            throw new IllegalStateException("timeouts refused, code " + Serovix.getLastError());
        }
    }

    /** What has arrived, else the first bytes to come within a second. */
    private static long openFirstBytes(String port) {
        return open(port, MAXDWORD, MAXDWORD, 1000);
    }

    private static long openNonBlocking(String port) {
        return open(port, MAXDWORD, 0, 0);
    }

    private static void writeAll(long handle, byte[] data, int length) {
        if (Serovix.writeSerial(handle, data, 0, length) != length) {
            throw new IllegalStateException("short write, code " + Serovix.getLastError());
        }
    }

    private static void writeFor(long handle, int chunk, long total) {
        final byte[] data = new byte[chunk];
        for (long sent = 0; sent < total; sent += chunk) writeAll(handle, data, chunk);
    }

    @Override
    public double writeRate(String port, int chunk, long total) {
        final long handle = openFirstBytes(port);
        try {
            final long start = System.nanoTime();
            writeFor(handle, chunk, total);
            return Timing.rate(total, start);
        } finally {
            Serovix.closePort(handle);
        }
    }

    @Override
    public double readRate(String port, int chunk, long total) {
        final long handle = openFirstBytes(port);
        try {
            final byte[] data = new byte[chunk];
            final long start = System.nanoTime();
            for (long got = 0; got < total;) got += Serovix.readSerial(handle, data, 0, chunk);
            return Timing.rate(total, start);
        } finally {
            Serovix.closePort(handle);
        }
    }

    @Override
    public double[] roundTrip(String port, int count, boolean singleByteCalls) {
        final long handle = openFirstBytes(port);
        try {
            final byte[] one = {'a'};
            final double[] micros = new double[count];
            for (int i = 0; i < count; ++i) {
                final long start = System.nanoTime();
                if (singleByteCalls) {
                    Serovix.putSerial(handle, one[0]);
                    Serovix.getSerial(handle);
                } else {
                    Serovix.writeSerial(handle, one, 0, 1);
                    Serovix.readSerial(handle, one, 0, 1);
                }
                micros[i] = (System.nanoTime() - start) / 1e3;
            }
            return Timing.medianAndP99(micros);
        } finally {
            Serovix.closePort(handle);
        }
    }

    @Override
    public double zeroReadNanos(String port, long count) {
        final long handle = openNonBlocking(port);
        try {
            for (long i = 0; i < count / 10; ++i) Serovix.getSerial(handle);  // compiled first
            final long start = System.nanoTime();
            for (long i = 0; i < count; ++i) Serovix.getSerial(handle);
            return Timing.nanosEach(count, start);
        } finally {
            Serovix.closePort(handle);
        }
    }

    @Override
    public double[] apiCostNanos(long count) {
        return new double[] {Double.NaN, Double.NaN};
    }

    @Override
    public double floorNanos(long count) {
        for (long i = 0; i < count / 10; ++i) Serovix.getLastError();
        final long start = System.nanoTime();
        for (long i = 0; i < count; ++i) Serovix.getLastError();
        return Timing.nanosEach(count, start);
    }

    @Override
    public double[] timedRead(String port, int count, int millis) {
        final long handle = openNonBlocking(port);
        try {
            final Runnable read = () -> Serovix.getSerial(handle);
            Timing.compileLateness(read);
            setReadTimeouts(handle, 0, 0, millis);
            return Timing.lateness(count, millis, read);
        } finally {
            Serovix.closePort(handle);
        }
    }

    @Override
    public double smallTransferNanos(String port, long count, int size) {
        final long handle = openNonBlocking(port);
        try {
            final byte[] array = new byte[size];
            for (long i = 0; i < count / 10; ++i) {
                Serovix.writeSerial(handle, array, 0, 16);
                Serovix.readSerial(handle, array, 16, 16);
            }
            final long start = System.nanoTime();
            for (long i = 0; i < count; ++i) {
                Serovix.writeSerial(handle, array, 0, 16);
                Serovix.readSerial(handle, array, 16, 16);
            }
            return Timing.nanosEach(count, start);
        } finally {
            Serovix.closePort(handle);
        }
    }

    /**
     * What SerialPort's listener thread does, on the natives alone: reads for the first bytes
     * within one slice, over and over, until stopped; a read that got nothing asks why.
     */
    private static Thread listen(long handle, AtomicBoolean stopped, Runnable received) {
        setReadTimeouts(handle, MAXDWORD, MAXDWORD, SerialPort.SLICE_MILLIS);
        final Thread thread = new Thread(() -> {
            final byte[] buffer = new byte[LISTENER_BUFFER];
            while (!stopped.get()) {
                if (Serovix.readSerial(handle, buffer, 0, buffer.length) > 0) {
                    received.run();
                } else if (Serovix.getLastError() != Serovix.ERROR_SUCCESS) {
                    return;
                }
            }
        });
        thread.start();
        return thread;
    }

    @Override
    public double[] listenerLatency(String port, int count) throws Exception {
        final long handle = openFirstBytes(port);
        final AtomicBoolean stopped = new AtomicBoolean();
        final Timing.Arrival arrival = new Timing.Arrival();
        final Thread listener = listen(handle, stopped, arrival::stamp);
        try {
            final byte[] one = {'a'};
            return Timing.deliveryLatency(count, arrival, () -> writeAll(handle, one, 1));
        } finally {
            stopped.set(true);
            listener.join();
            Serovix.closePort(handle);
        }
    }

    @Override
    public double idleListenerCpu(List<String> ports, int millis) throws Exception {
        final AtomicBoolean stopped = new AtomicBoolean();
        final List<Long> handles = new ArrayList<>();
        final List<Thread> listeners = new ArrayList<>();
        try {
            for (String port : ports) {
                handles.add(openFirstBytes(port));
                listeners.add(listen(handles.get(handles.size() - 1), stopped, () -> {}));
            }
            return Timing.idleCpuPerPort(listeners, ports.size(), millis);
        } finally {
            stopped.set(true);
            for (Thread listener : listeners) listener.join();
            for (long handle : handles) Serovix.closePort(handle);
        }
    }

    @Override
    public double[] firstUseMillis(String port) throws Exception {
        return ExternalProgram.firstUseInFreshJvms("first-use", port);
    }

    /** Open, 115200 8N1, a byte out to the echo and back; the first time, then warm (ms). */
    static double[] firstUse(String port) throws Exception {
        return Timing.firstAndWarm(() -> {
            final long start = System.nanoTime();
            final long handle = openFirstBytes(port);
            try {
                if (!Serovix.setSerialParams(handle, 115200, 8, Serovix.ONESTOPBIT, Serovix.NOPARITY,
                        Serovix.HANDSHAKE_OFF)) {
                    throw new IllegalStateException("settings refused, code " + Serovix.getLastError());
                }
                final byte[] one = {'a'};
                writeAll(handle, one, 1);
                if (Serovix.readSerial(handle, one, 0, 1) != 1) throw new IllegalStateException("no echo");
                return (System.nanoTime() - start) / 1e6;
            } finally {
                Serovix.closePort(handle);
            }
        });
    }

    @Override
    public double parallelWriteRate(List<String> ports, int chunk, long total) throws Exception {
        final long[] handles = new long[ports.size()];
        for (int i = 0; i < handles.length; ++i) handles[i] = openFirstBytes(ports.get(i));
        try {
            return Timing.parallel(ports, total,
                    port -> writeFor(handles[ports.indexOf(port)], chunk, total));
        } finally {
            for (long handle : handles) Serovix.closePort(handle);
        }
    }
}
