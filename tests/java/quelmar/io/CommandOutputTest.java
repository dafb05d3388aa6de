package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;

import java.time.Duration;
import java.util.Arrays;
import java.util.Collections;
import org.junit.jupiter.api.Test;

/** Running reg's stand-in: what a program prints, and no wait without end. */
class CommandOutputTest {
    private static final long BOUND_MILLIS = 300;
    /** Far above the bound, far below the program's run: a hang, not a slow machine. */
    private static final Duration HANG = Duration.ofSeconds(30);

    @Test
    void givesWhatTheProgramPrintsOnBothOutputs() {
        assertEquals("out\nerr\n", CommandOutput.of(
                Arrays.asList("sh", "-c", "echo out; echo err >&2"), HANG.toMillis()));
    }

    @Test
    void givesNothingForAProgramThatOverrunsItsBound() {
        assertEquals("", assertTimeoutPreemptively(HANG,
                () -> CommandOutput.of(Arrays.asList("sleep", "600"), BOUND_MILLIS)));
    }

    @Test
    void givesNothingForAProgramThatCannotStart() {
        assertEquals("", CommandOutput.of(Collections.singletonList("/nonexistent/reg.exe"), HANG.toMillis()));
    }
}
