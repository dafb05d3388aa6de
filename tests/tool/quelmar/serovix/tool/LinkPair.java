package quelmar.serovix.tool;

import java.io.IOException;
import java.io.InterruptedIOException;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.List;
import java.util.function.UnaryOperator;

/**
 * Two modem links joined in memory, with a relay between them: what each end writes passes
 * through a filter that may spoil it (return other bytes) or drop it (return null). Each write
 * of a sender is one block, an EOT or a cancel, so a filter sees whole frames; the relay keeps
 * every frame that the sender's end wrote.
 */
final class LinkPair {
    private final Direction toReceiver = new Direction();
    private final Direction toSender = new Direction();
    final ModemLink sender = new End(toSender, toReceiver);
    final ModemLink receiver = new End(toReceiver, toSender);
    private final List<byte[]> sent = new ArrayList<>();

    /** Filters what the sender writes. */
    LinkPair fromSender(UnaryOperator<byte[]> filter) {
        toReceiver.filter = filter;
        return this;
    }

    /** Filters what the receiver writes. */
    LinkPair fromReceiver(UnaryOperator<byte[]> filter) {
        toSender.filter = filter;
        return this;
    }

    /** Every frame the sender wrote, before the filter, in order. */
    synchronized List<byte[]> sent() {
        return new ArrayList<>(sent);
    }

    /** The block numbers of the data blocks the sender wrote, in order, repeats included. */
    List<Integer> blockNumbersSent() {
        final List<Integer> numbers = new ArrayList<>();
        for (byte[] frame : sent()) {
            if (frame[0] == ControlByte.SOH || frame[0] == ControlByte.STX) numbers.add(frame[1] & 0xFF);
        }
        return numbers;
    }

    private static final class Direction {
        private final ArrayDeque<Byte> bytes = new ArrayDeque<>();
        private volatile UnaryOperator<byte[]> filter = UnaryOperator.identity();

        synchronized void put(byte[] data) {
            final byte[] passed = filter.apply(data.clone());
            if (passed == null) return;
            for (byte b : passed) bytes.add(b);
            notifyAll();
        }

        synchronized int take(byte[] buffer, int offset, int length, int millis) throws IOException {
            final long end = System.nanoTime() + millis * 1_000_000L;
            try {
                for (long left = millis; bytes.size() < length && left > 0; left = (end - System.nanoTime()) / 1_000_000) {
                    wait(left);
                }
            } catch (InterruptedException e) {
                throw new InterruptedIOException();
            }
            int count = 0;
            while (count < length && !bytes.isEmpty()) buffer[offset + count++] = bytes.poll();
            return count;
        }
    }

    private final class End implements ModemLink {
        private final Direction in;
        private final Direction out;

        End(Direction in, Direction out) {
            this.in = in;
            this.out = out;
        }

        @Override
        public int read(byte[] buffer, int offset, int length, int millis) throws IOException {
            return in.take(buffer, offset, length, millis);
        }

        @Override
        public void write(byte[] data) {
            if (out == toReceiver) {
                synchronized (LinkPair.this) {
                    sent.add(data.clone());
                }
            }
            out.put(data);
        }
    }
}
