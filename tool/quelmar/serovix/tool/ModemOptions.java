package quelmar.serovix.tool;

import picocli.CommandLine.Option;

/** What send and recv share for XMODEM and YMODEM. */
final class ModemOptions {
    @Option(names = "--timeout", paramLabel = "MS", defaultValue = "10000",
            description = "XMODEM/YMODEM: how long to wait for the far end's answer or its next block "
                    + "before trying again, 10 times at most (default: ${DEFAULT-VALUE}).")
    int replyMillis;

    ModemTiming timing() {
        if (replyMillis <= 0) throw new IllegalArgumentException("--timeout must be more than 0 ms");
        return ModemTiming.STANDARD.withReplyMillis(replyMillis);
    }
}
