package quelmar.serovix.tool;

import java.io.IOException;

/**
 * The line an XMODEM or YMODEM transfer runs over: a port, or in tests a pipe with a relay that
 * spoils what it is told to.
 */
interface ModemLink {
    /** Up to `length` bytes into `buffer`, waiting at most `millis` in all; 0 when none came. */
    int read(byte[] buffer, int offset, int length, int millis) throws IOException;

    /** Writes all of `data`. */
    void write(byte[] data) throws IOException;

    /** One byte within `millis`, or -1 when none came. */
    default int read(int millis) throws IOException {
        final byte[] one = new byte[1];
        return read(one, 0, 1, millis) == 1 ? one[0] & 0xFF : -1;
    }

    /** Exactly `length` bytes within `millis` in all, or null when fewer came. */
    default byte[] readExactly(int length, int millis) throws IOException {
        final byte[] bytes = new byte[length];
        final long end = System.nanoTime() + millis * 1_000_000L;
        int done = 0;
        while (done < length) {
            final int left = (int) ((end - System.nanoTime()) / 1_000_000);
            if (left <= 0) return null;
            done += read(bytes, done, length - done, left);
        }
        return bytes;
    }

    /** Drops what arrives until the line has been quiet for `millis`: the rest of a spoilt block. */
    default void skipUntilQuiet(int millis) throws IOException {
        final byte[] sink = new byte[Block.LONG];
        while (read(sink, 0, sink.length, millis) > 0) {
            // dropped
        }
    }
}
