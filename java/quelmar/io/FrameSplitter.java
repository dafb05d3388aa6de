package quelmar.io;

import java.util.Arrays;

/**
 * The bytes of a port cut into frames by a {@link Framing}: it holds what has come and is not yet
 * handed over as a frame, as it came, so that nothing is lost between calls. Frames are cut one at
 * a time, when asked for; an overlong frame's bytes are dropped as they come. Its owner
 * synchronizes; a pure piece that the framed reader and listener share.
 */
final class FrameSplitter {
    private static final byte CR = '\r';
    private static final byte LF = '\n';

    private final Framing framing;
    // Bytes not yet handed over: held[start, end). For a delimiter or marker, held[start, scanned)
    // holds none that ends a frame.
    private byte[] held = new byte[256];
    private int start;
    private int end;
    private int scanned;
    // Markers: the start marker of the frame at held[start] has been seen.
    private boolean inFrame;
    // An overlong frame, reported, whose bytes are dropped until its end.
    private boolean dropping;
    // Lines of any ending: the last line ended at a CR with nothing after it yet.
    private boolean afterCr;
    private long skipped;

    FrameSplitter(Framing framing) {
        this.framing = framing;
    }

    /** Takes these bytes after those held. */
    void add(byte[] data, int offset, int length) {
        if (length == 0) return;
        makeRoom(length);
        System.arraycopy(data, offset, held, end, length);
        end += length;
    }

    /**
     * The next whole frame from what is held, or null when there is none yet (never for a
     * silence: see {@link #endAtSilence}).
     *
     * @throws FrameTooLongException once for a frame that grew past the limit; its bytes are
     *     dropped through its end as they come, and the next call goes on
     */
    byte[] next() throws FrameTooLongException {
        while (true) {
            final boolean wasDropping = dropping;
            final byte[] frame = nextOfKind();
            // The end of a frame dropped: the bytes after it may hold a whole frame.
            if (frame != null || !wasDropping || dropping) return frame;
        }
    }

    private byte[] nextOfKind() throws FrameTooLongException {
        switch (framing.kind) {
            case DELIMITER: return nextDelimited();
            case ANY_LINE_ENDING: return nextLine();
            case FIXED_LENGTH: return nextFixed();
            case MARKERS: return nextMarked();
            default: return nextSilent();
        }
    }

    /** A silence came: what is held is a whole frame, or null when nothing is. */
    byte[] endAtSilence() {
        final boolean wasDropping = dropping;
        dropping = false;
        if (wasDropping || start == end) return null;
        return handOver(start, end, end);
    }

    /** Whether a frame has begun: bytes held, or an overlong frame being dropped. */
    boolean hasPartial() {
        return start < end || dropping;
    }

    /**
     * The bytes held, as they came, which are then no longer held: the next bytes begin a frame
     * afresh, neither the rest of an overlong one nor the LF of a CR before.
     */
    byte[] takeHeld() {
        final byte[] rest = Arrays.copyOfRange(held, start, end);
        start = end = scanned = 0;
        inFrame = false;
        dropping = false;
        afterCr = false;
        return rest;
    }

    /** The bytes that belonged to no frame handed over: outside markers, or of overlong frames. */
    long skipped() {
        return skipped;
    }

    // ---- one framing each ----

    private byte[] nextDelimited() throws FrameTooLongException {
        final byte[] delimiter = framing.delimiterBytes();
        final int found = indexOf(delimiter, Math.max(start, scanned - delimiter.length + 1));
        if (found < 0) {
            scanned = end;
            // The last bytes may be the first of a delimiter.
            return tooLongSoFar(end - start - (delimiter.length - 1), end - (delimiter.length - 1));
        }
        final int frameEnd = framing.keepsDelimiter ? found + delimiter.length : found;
        return complete(start, frameEnd, found + delimiter.length);
    }

    private byte[] nextLine() throws FrameTooLongException {
        if (afterCr && start < end) {
            afterCr = false;
            if (held[start] == LF) start++;
        }
        int at = scanned < start ? start : scanned;
        while (at < end && held[at] != LF && held[at] != CR) at++;
        if (at == end) {
            scanned = end;
            return tooLongSoFar(end - start, end);
        }
        int after = at + 1;
        if (held[at] == CR) {
            if (after == end) afterCr = true;
            else if (held[after] == LF) after++;
        }
        return complete(start, framing.keepsDelimiter ? after : at, after);
    }

    private byte[] nextFixed() {
        if (end - start < framing.length) return null;
        return handOver(start, start + framing.length, start + framing.length);
    }

    private byte[] nextMarked() throws FrameTooLongException {
        if (!inFrame) {
            int at = start;
            while (at < end && held[at] != framing.startMarker) at++;
            skipped += at - start;
            start = at;
            if (at == end) return null;
            inFrame = true;
            scanned = at + 1;
        }
        int at = scanned;
        while (at < end && held[at] != framing.endMarker) at++;
        if (at == end) {
            scanned = end;
            // Once dropping, the start marker went with the rest.
            return dropping ? tooLongSoFar(end - start, end) : tooLongSoFar(end - start - 1, end);
        }
        inFrame = false;
        if (framing.keepsDelimiter) return complete(start, at + 1, at + 1);
        return complete(start + 1, at, at + 1);
    }

    private byte[] nextSilent() throws FrameTooLongException {
        return tooLongSoFar(end - start, end);
    }

    // ---- shared steps ----

    /**
     * The frame held[from, frameEnd), everything consumed through next; null in its place when it
     * is the end of an overlong frame; thrown instead when it is overlong on its own.
     */
    private byte[] complete(int from, int frameEnd, int next) throws FrameTooLongException {
        if (dropping) {
            skipped += next - start;
            dropping = false;
            consumeTo(next);
            return null;
        }
        if (frameEnd - from > framing.maxLength()) {
            skipped += next - start;
            consumeTo(next);
            throw tooLong(frameEnd - from);
        }
        return handOver(from, frameEnd, next);
    }

    /**
     * For a frame not yet ended that has {@code length} bytes for sure: drops them once it is
     * longer than the limit (up to dropTo, keeping what may be the start of its end), and reports
     * it the first time.
     */
    private byte[] tooLongSoFar(int length, int dropTo) throws FrameTooLongException {
        if (!dropping && length <= framing.maxLength()) return null;
        final boolean first = !dropping;
        dropping = true;
        if (dropTo > start) {
            skipped += dropTo - start;
            start = dropTo;
            scanned = Math.max(scanned, start);
        }
        if (first) throw tooLong(length);
        return null;
    }

    private FrameTooLongException tooLong(int length) {
        return new FrameTooLongException(framing, length);
    }

    private byte[] handOver(int from, int to, int next) {
        final byte[] frame = Arrays.copyOfRange(held, from, to);
        consumeTo(next);
        return frame;
    }

    private void consumeTo(int next) {
        start = next;
        scanned = next;
        if (start == end) start = end = scanned = 0;
    }

    private int indexOf(byte[] delimiter, int from) {
        final byte last = delimiter[delimiter.length - 1];
        for (int at = from + delimiter.length - 1; at < end; at++) {
            if (held[at] == last && endsAt(delimiter, at)) return at - delimiter.length + 1;
        }
        return -1;
    }

    private boolean endsAt(byte[] delimiter, int at) {
        for (int i = 1; i < delimiter.length; i++) {
            if (held[at - i] != delimiter[delimiter.length - 1 - i]) return false;
        }
        return true;
    }

    private void makeRoom(int length) {
        if (held.length - end >= length) return;
        final int kept = end - start;
        if (held.length - kept >= length) {
            System.arraycopy(held, start, held, 0, kept);
        } else {
            final byte[] larger = new byte[Math.max(held.length * 2, kept + length)];
            System.arraycopy(held, start, larger, 0, kept);
            held = larger;
        }
        scanned = Math.max(0, scanned - start);
        end = kept;
        start = 0;
    }
}
