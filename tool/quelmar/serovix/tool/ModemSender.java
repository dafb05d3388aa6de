package quelmar.serovix.tool;

import java.io.IOException;
import java.io.InputStream;
import java.util.function.LongConsumer;

/**
 * The sending end of XMODEM and YMODEM over a link: waits for the receiver's request, sends each
 * block until it is acknowledged (again on NAK or silence, up to the retries), ends a file with
 * EOT and cancels with CAN CAN when it gives up.
 */
final class ModemSender {
    private final ModemLink link;
    private final ModemTiming timing;
    private final ModemCancel cancel;

    ModemSender(ModemLink link, ModemTiming timing) {
        this.link = link;
        this.timing = timing;
        this.cancel = new ModemCancel(link, timing);
    }

    /** Sends `in` as one XMODEM file in blocks of `blockSize` (128 or 1024); `acked` hears of each block's data. */
    void sendXmodem(InputStream in, int blockSize, LongConsumer acked) throws IOException {
        cancel.onFailure(() -> {
            sendData(in, blockSize, awaitRequest(), Long.MAX_VALUE, acked);
            sendEnd();
        });
    }

    /** Sends one file of a YMODEM batch: its block 0, its data in 1 KiB blocks, its EOT. */
    void sendYmodemFile(YmodemHeader header, InputStream in, LongConsumer acked) throws IOException {
        cancel.onFailure(() -> {
            sendBlock(header.encode().encode(crcAsked()), true);
            sendData(in, Block.LONG, crcAsked(), header.size(), acked);
            sendEnd();
        });
    }

    /**
     * Ends a YMODEM batch with the empty block 0. lrzsz's rb leaves without acknowledging it, and
     * every file has been acknowledged by then, so a short silence ends the batch as well as an ACK.
     */
    void endYmodemBatch() throws IOException {
        cancel.onFailure(() -> {
            final byte[] frame = YmodemHeader.END_OF_BATCH.encode().encode(crcAsked());
            for (int attempt = 0; attempt < timing.retries(); attempt++) {
                link.write(frame);
                final int answer = awaitAnswer(timing.closingMillis(), false);
                if (answer == ControlByte.ACK || answer < 0) return;
            }
            throw failed("the end of the batch was refused " + timing.retries() + " times");
        });
    }

    /** YMODEM blocks carry CRC-16: the receiver must ask with 'C'. */
    private BlockCheck crcAsked() throws IOException {
        final BlockCheck check = awaitRequest();
        if (check != BlockCheck.CRC16) throw failed("the receiver asked for checksums, which YMODEM does not use");
        return check;
    }

    private BlockCheck awaitRequest() throws IOException {
        final long end = System.nanoTime() + timing.startMillis() * 1_000_000L;
        while (System.nanoTime() < end) {
            final int got = link.read(timing.requestMillis());
            if (got == ControlByte.CAN && cancel.confirmed()) throw cancel.byFarEnd();
            final BlockCheck check = BlockCheck.askedBy(got);
            if (check != null) {
                // Requests repeated while this one was on its way would read as NAKs of the first block.
                link.skipUntilQuiet(0, new ByteTail(1));
                return check;
            }
        }
        throw failed("the receiver did not start within " + timing.startMillis() / 1000 + " s");
    }

    /** Blocks numbered from 1 of at most `size` bytes of `in`; the last one filled with SUB. */
    private void sendData(InputStream in, int blockSize, BlockCheck check, long size, LongConsumer acked)
            throws IOException {
        final byte[] data = new byte[blockSize];
        long sent = 0;
        for (int number = 1; sent < size; number++) {
            final int count = in.readNBytes(data, 0, (int) Math.min(blockSize, size - sent));
            if (count == 0) break;
            // A short tail goes in a short block, with less filling.
            final int blockLength = count <= Block.SHORT ? Block.SHORT : blockSize;
            sendBlock(Block.of(number, data, 0, count, blockLength, ControlByte.SUB).encode(check), number == 1);
            sent += count;
            acked.accept(count);
        }
        if (size != Long.MAX_VALUE && sent < size) throw new IOException("the file ended after " + sent + " of " + size + " bytes");
    }

    /**
     * Sends a block until it is acknowledged. A receiver that has had no good block since its
     * request asks again with 'C', not NAK, when the first is spoilt (lrzsz's rb does); but a
     * 'C' may also be its request repeated while the block was on its way. So after a `first`
     * block a 'C' shortens the wait to the time a block's answer takes: an ACK then is the
     * block's, silence a spoilt block to send again.
     */
    private void sendBlock(byte[] frame, boolean first) throws IOException {
        for (int attempt = 0; attempt < timing.retries(); attempt++) {
            link.write(frame);
            if (awaitAnswer(timing.answerMillis(), first) == ControlByte.ACK) return;
        }
        throw failed("block " + (frame[1] & 0xFF) + " was not acknowledged after " + timing.retries() + " tries");
    }

    /**
     * EOT until it is acknowledged, again on each NAK. Every block has been acknowledged by
     * then, so silence for a whole answer's time ends the file too: lrzsz's rx now and then
     * leaves with its ACK of EOT unsent (as rb always does with the batch's end), and a
     * receiver that missed the EOT says so with a NAK within that time.
     */
    private void sendEnd() throws IOException {
        for (int attempt = 0; attempt < timing.retries(); attempt++) {
            link.write(new byte[] {ControlByte.EOT});
            // Some receivers NAK the first EOT to be sure of it.
            if (awaitAnswer(timing.answerMillis(), false) != ControlByte.NAK) return;
        }
        throw failed("the end of the file was refused " + timing.retries() + " times");
    }

    /** ACK, NAK, or -1 for silence; CAN CAN ends the transfer; other bytes are noise ('C' after a `first` block, see sendBlock). */
    private int awaitAnswer(int millis, boolean first) throws IOException {
        long end = System.nanoTime() + millis * 1_000_000L;
        for (long left = millis; left > 0; left = (end - System.nanoTime()) / 1_000_000) {
            final int got = link.read((int) left);
            if (got == ControlByte.ACK || got == ControlByte.NAK) return got;
            if (got == ControlByte.CAN && cancel.confirmed()) throw cancel.byFarEnd();
            if (first && got == ControlByte.CRC_REQUEST) {
                end = Math.min(end, System.nanoTime() + timing.byteMillis() * 1_000_000L);
            }
        }
        return -1;
    }

    private static TransferFailure failed(String message) {
        return new TransferFailure(TransferFailure.Outcome.FAILED, message);
    }
}
