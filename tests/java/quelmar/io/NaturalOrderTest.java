package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class NaturalOrderTest {
    @ParameterizedTest(name = "{0} < {1}")
    @CsvSource({
        "ttyUSB2, ttyUSB10",
        "COM9, COM10",
        "ttyACM0, ttyS0",
        "ttyS, ttyS0",
        "ttyS9a, ttyS10",
        // Longer than any integer type: compared as digits, never parsed.
        "ttyUSB99999999999999999999, ttyUSB100000000000000000000",
        // Equal as numbers, so the zero decides, one way only.
        "ttyS01, ttyS1",
    })
    void comesFirst(String first, String second) {
        assertTrue(NaturalOrder.INSTANCE.compare(first, second) < 0, "compare(first, second)");
        assertTrue(NaturalOrder.INSTANCE.compare(second, first) > 0, "compare(second, first)");
    }
}
