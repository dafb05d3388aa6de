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

    /** Up to `buffer.length` bytes within `millis` in all: fewer (the count says) when the time ran out. */
    default int readFully(byte[] buffer, int millis) throws IOException {
        final long end = System.nanoTime() + millis * 1_000_000L;
        int done = 0;
        while (done < buffer.length) {
            final int left = (int) ((end - System.nanoTime()) / 1_000_000);
            if (left <= 0) break;
            done += read(buffer, done, buffer.length - done, left);
        }
        return done;
    }

    /**
     * Drops what arrives until the line has been quiet for `millis` (0: only what is there now),
     * the rest of a spoilt block; the last of it is kept in `tail` for a look at how it ended.
     */
    default void skipUntilQuiet(int millis, ByteTail tail) throws IOException {
        final byte[] sink = new byte[Block.LONG];
        for (int count; (count = read(sink, 0, sink.length, millis)) > 0; ) tail.add(sink, count);
    }
}
