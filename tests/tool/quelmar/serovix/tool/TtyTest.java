package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Whether the progress bar is drawn, from what the system tells of standard error. */
class TtyTest {
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        // What /proc/self/fd/2 names on Linux.
        "/dev/pts/3        | TERMINAL",
        "/dev/tty2         | TERMINAL",
        "/dev/tty          | TERMINAL",
        "/dev/console      | TERMINAL",
        "pipe:[881234]     | NOT_A_TERMINAL",
        "socket:[4711]     | NOT_A_TERMINAL",
        "/dev/null         | NOT_A_TERMINAL",
        "/home/ann/log.txt | NOT_A_TERMINAL",
        "/dev/ptmx         | NOT_A_TERMINAL",
    })
    void readsWhatTheDescriptorNames(String target, Tty.Answer answer) {
        assertEquals(answer, Tty.ofFile(target));
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "false | TERMINAL       | true",
        "false | NOT_A_TERMINAL | false",
        // Windows: Java cannot tell whether standard error is the console, so only when asked.
        "false | UNKNOWN        | false",
        "true  | UNKNOWN        | true",
        "true  | NOT_A_TERMINAL | true",
    })
    void drawsTheBarOnlyWhereToldItIsWatched(boolean asked, Tty.Answer stderr, boolean drawn) {
        assertEquals(drawn, Progress.barDrawn(asked, stderr));
    }
}
