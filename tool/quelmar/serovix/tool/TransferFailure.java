package quelmar.serovix.tool;

import java.io.IOException;

/** An XMODEM or YMODEM transfer that did not end well, with what ended it. */
final class TransferFailure extends IOException {
    private static final long serialVersionUID = 1;

    /** What ended a transfer; Main turns each into its exit code. */
    enum Outcome {
        /** No answer within the retries, or the far end broke the protocol. */
        FAILED,
        /** The far end sent CAN CAN. */
        CANCELLED,
        /** A file name from the far end, or a file that is there already, turned down. */
        REFUSED,
        /** Stopped here, by a signal. */
        STOPPED
    }

    private final Outcome outcome;

    TransferFailure(Outcome outcome, String message) {
        super(message);
        this.outcome = outcome;
    }

    Outcome outcome() {
        return outcome;
    }
}
