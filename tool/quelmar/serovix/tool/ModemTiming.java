package quelmar.serovix.tool;

/**
 * How long an XMODEM or YMODEM end waits, and how often it tries again.
 *
 * @param replyMillis for the far end's answer to a block, or for the next block
 * @param byteMillis for the rest of a block once it has begun; also the quiet that ends a spoilt one
 * @param requestMillis between a receiver's requests ('C' or NAK) before the sender starts
 * @param retries the tries of one block, one request or one EOT before the transfer is given up
 * @param crcRequests the 'C's a receiver sends before it asks for the checksum instead
 * @param closingMillis for the answer to the empty block that ends a YMODEM batch
 */
record ModemTiming(int replyMillis, int byteMillis, int requestMillis, int retries, int crcRequests,
        int closingMillis) {
    /** The protocol's own: 10 s for an answer, 10 tries, 'C' three times 3 s apart, then NAK. */
    static final ModemTiming STANDARD = new ModemTiming(10_000, 1_000, 3_000, 10, 3, 2_000);

    /** How long a sender waits for the receiver to start: a minute with the standard timing. */
    int startMillis() {
        return requestMillis * 20;
    }

    /**
     * How long a sender waits for the answer to a block: half as long again as the receiver waits
     * for it, so that when a block or its ACK is lost the receiver's NAK comes first, and the
     * sender never sends again what the receiver is already asking for again (which would put
     * the answers one block out of step).
     */
    int answerMillis() {
        return replyMillis + replyMillis / 2;
    }

    ModemTiming withReplyMillis(int millis) {
        return new ModemTiming(millis, byteMillis, requestMillis, retries, crcRequests, closingMillis);
    }
}
