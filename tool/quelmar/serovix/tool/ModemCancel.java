package quelmar.serovix.tool;

import java.io.IOException;

/** CAN CAN both ways: telling the far end that this end gives up, and hearing that it did. */
final class ModemCancel {
    // More than two, as lrzsz sends, so that one lost on the line still leaves a pair.
    private static final byte[] CANCEL = {ControlByte.CAN, ControlByte.CAN, ControlByte.CAN, ControlByte.CAN,
        ControlByte.CAN};

    private static final int BACKSPACE = 0x08;

    private final ModemLink link;
    private final ModemTiming timing;

    ModemCancel(ModemLink link, ModemTiming timing) {
        this.link = link;
        this.timing = timing;
    }

    interface Step {
        void run() throws IOException;
    }

    /** Runs `step`; if it fails for any reason but the far end's own cancel, cancels the far end. */
    void onFailure(Step step) throws IOException {
        try {
            step.run();
        } catch (TransferFailure e) {
            if (e.outcome() != TransferFailure.Outcome.CANCELLED) tellFarEnd();
            throw e;
        } catch (IOException | RuntimeException e) {
            tellFarEnd();
            throw e;
        }
    }

    /** After one CAN: whether a second follows at once. */
    boolean confirmed() throws IOException {
        return link.read(timing.byteMillis()) == ControlByte.CAN;
    }

    /** Whether what came ends with CAN CAN, after the backspaces that lrzsz sends behind its CANs. */
    static boolean endsWithCancel(ByteTail tail) {
        int back = 0;
        while (tail.fromEnd(back) == BACKSPACE) back++;
        return tail.fromEnd(back) == ControlByte.CAN && tail.fromEnd(back + 1) == ControlByte.CAN;
    }

    TransferFailure byFarEnd() {
        return new TransferFailure(TransferFailure.Outcome.CANCELLED, "the far end cancelled the transfer");
    }

    private void tellFarEnd() {
        try {
            link.write(CANCEL);
        } catch (IOException e) {
            // The line is gone: the far end will time out instead.
        }
    }
}
