package quelmar.serovix.tool;

import java.io.IOException;

/**
 * The receiving end of XMODEM and YMODEM over a link: asks for the transfer ('C' for CRC-16, a
 * few times, then NAK for the checksum), acknowledges each good block and NAKs a spoilt one,
 * acknowledges and drops a repeated one, and gives up (cancelling the far end) after the retries.
 */
final class ModemReceiver {
    /** Where the data of each new block goes. */
    interface Sink {
        void accept(byte[] data) throws IOException;
    }

    /** Asked about each YMODEM file before its block 0 is acknowledged. */
    interface FileStart {
        /** Where its data goes; throws (a refusal) to cancel the batch instead. */
        Sink open(YmodemHeader header) throws IOException;

        /** After its EOT: the file is whole. */
        void finish(YmodemHeader header) throws IOException;
    }

    // lrzsz ends a cancel with as many backspaces as CANs: 10 of each.
    private static final int TAIL_LOOKED_AT = 32;

    private final ModemLink link;
    private final ModemTiming timing;
    private final ModemCancel cancel;
    private BlockCheck check;
    // Whether the sender has yet to start: silence is then answered with the request again.
    private boolean requesting;
    private int requests;
    // How many requests ask for CRC-16 before the checksum is asked for instead.
    private int preferredRequests;
    // Whether a YMODEM batch runs, in which a repeated block 0 is the header of the file again.
    private boolean batch;

    ModemReceiver(ModemLink link, ModemTiming timing) {
        this.link = link;
        this.timing = timing;
        this.cancel = new ModemCancel(link, timing);
    }

    /** One XMODEM file, asking for CRC-16 first unless `checksumOnly`; its blocks until EOT go to `sink`. */
    void receiveXmodem(boolean checksumOnly, Sink sink) throws IOException {
        cancel.onFailure(() -> {
            startAsking(checksumOnly ? BlockCheck.CHECKSUM : BlockCheck.CRC16, checksumOnly ? 0 : timing.crcRequests());
            receiveData(sink);
        });
    }

    /** A YMODEM batch: each file's block 0 to `files`, then its data, until the empty block 0. */
    void receiveYmodem(FileStart files) throws IOException {
        batch = true;
        cancel.onFailure(() -> {
            for (;;) {
                // YMODEM is CRC-16 only: 'C' for every request.
                startAsking(BlockCheck.CRC16, Integer.MAX_VALUE);
                final Block zero = next(0);
                if (zero == null) {
                    // The last file's EOT again: the sender missed our ACK of it.
                    acknowledge();
                    continue;
                }
                final YmodemHeader header = YmodemHeader.decode(zero.data());
                if (header.endsBatch()) {
                    acknowledge();
                    return;
                }
                final Sink sink = files.open(header);
                acknowledge();
                startAsking(BlockCheck.CRC16, Integer.MAX_VALUE);
                receiveData(sink);
                files.finish(header);
            }
        });
    }

    private void startAsking(BlockCheck preferred, int preferredRequests) throws IOException {
        check = preferred;
        this.preferredRequests = preferredRequests;
        requesting = true;
        requests = 0;
        ask();
    }

    private void receiveData(Sink sink) throws IOException {
        for (int number = 1; ; number++) {
            final Block block = next(number);
            if (block == null) break;
            sink.accept(block.data());
            acknowledge();
        }
        acknowledge();
    }

    /** The request again: CRC-16 for the first few, then the checksum, up to the retries. */
    private void ask() throws IOException {
        if (requests > timing.retries()) throw failed("the sender did not start after " + requests + " requests");
        if (requests == preferredRequests) check = BlockCheck.CHECKSUM;
        requests++;
        link.write(new byte[] {check.request()});
    }

    private void acknowledge() throws IOException {
        link.write(new byte[] {ControlByte.ACK});
    }

    /** The block numbered `number` (modulo 256), or null for EOT. */
    private Block next(int number) throws IOException {
        final int expected = number & 0xFF;
        for (int errors = 0; errors < timing.retries(); ) {
            final int first = link.read(requesting ? timing.requestMillis() : timing.replyMillis());
            if (first == ControlByte.EOT) return null;
            if (first == ControlByte.CAN && cancel.confirmed()) throw cancel.byFarEnd();
            if (first < 0) {
                if (requesting) {
                    ask();
                } else {
                    errors++;
                    link.write(new byte[] {ControlByte.NAK});
                }
                continue;
            }
            // Anything else between blocks is noise.
            if (Block.bodyLength(first, check) == 0) continue;
            final Block block = receiveBlock(first);
            if (block == null) {
                errors++;
                link.write(new byte[] {ControlByte.NAK});
                continue;
            }
            requesting = false;
            if (block.number() == expected) return block;
            if (block.number() != (expected - 1 & 0xFF)) {
                throw failed("block " + block.number() + " came where block " + expected + " belongs");
            }
            // Our ACK of it was lost: acknowledge it again and drop it. A YMODEM sender that sends
            // block 0 again then waits for the request of the file's data again.
            acknowledge();
            if (batch && block.number() == 0) {
                requesting = true;
                link.write(new byte[] {check.request()});
            }
        }
        throw failed("block " + expected + " failed " + timing.retries() + " times");
    }

    /**
     * The rest of the block that `header` began, or null (after the line has gone quiet) if it
     * was spoilt. A sender cancelled in the middle of a block (lrzsz on Ctrl-C) ends it with its
     * CANs: a spoilt block whose last bytes are CAN CAN (and lrzsz's backspaces) is a cancel.
     */
    private Block receiveBlock(int header) throws IOException {
        final byte[] body = new byte[Block.bodyLength(header, check)];
        final int count = link.readFully(body, timing.byteMillis());
        final Block block = count < body.length ? null : Block.decode(header, body, check);
        if (block != null) return block;
        final ByteTail tail = new ByteTail(TAIL_LOOKED_AT);
        tail.add(body, count);
        link.skipUntilQuiet(timing.byteMillis(), tail);
        if (ModemCancel.endsWithCancel(tail)) throw cancel.byFarEnd();
        return null;
    }

    private static TransferFailure failed(String message) {
        return new TransferFailure(TransferFailure.Outcome.FAILED, message);
    }
}
