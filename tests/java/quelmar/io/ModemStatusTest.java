package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Arrays;
import java.util.stream.Collectors;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The modem-status bits the natives give, as lines; a pty has none to show them. */
class ModemStatusTest {

    @ParameterizedTest(name = "{0}: {1}")
    @CsvSource(delimiter = '|', value = {
        "0    | CTS off, DSR off, RI off, CD off",
        "16   | CTS on, DSR off, RI off, CD off",
        "32   | CTS off, DSR on, RI off, CD off",
        "64   | CTS off, DSR off, RI on, CD off",
        "128  | CTS off, DSR off, RI off, CD on",
        // Bits outside the four lines mean nothing.
        "271  | CTS off, DSR off, RI off, CD off",
        "240  | CTS on, DSR on, RI on, CD on",
    })
    void eachBitIsItsLine(int bits, String lines) {
        final ModemStatus status = ModemStatus.ofBits(bits);
        assertEquals(lines, status.toString());
        assertEquals(new ModemStatus(status.cts(), status.dsr(), status.ri(), status.cd()), status);
        assertEquals(lines, Arrays.stream(ModemStatus.Line.values())
                .map(line -> line + (status.isOn(line) ? " on" : " off"))
                .collect(Collectors.joining(", ")), "each line as isOn tells it");
    }
}
