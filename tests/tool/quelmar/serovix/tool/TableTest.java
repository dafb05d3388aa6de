package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;

class TableTest {
    @Test
    void alignsColumnsToTheirWidestCell() {
        final Table table = new Table("RATE", "RESULT", "NOTE");
        table.add("9600", "ok", "");
        table.add("115200", "3 bytes lost", "x");
        assertEquals("RATE    RESULT        NOTE\n"
                + "9600    ok\n"
                + "115200  3 bytes lost  x\n", table.toString());
    }

    @Test
    void escapesControlCharactersBeforeMeasuringColumns() {
        final Table table = new Table("PORT", "DESCRIPTION", "SERIAL");
        table.add("/dev/ttyUSB9", "\u001b[2K\rfake", null);
        table.add("/dev/ttyUSB10", "ok", "A1");
        assertEquals("PORT           DESCRIPTION    SERIAL\n"
                + "/dev/ttyUSB9   \\x1b[2K\\rfake\n"
                + "/dev/ttyUSB10  ok             A1\n", table.toString());
    }

    @Test
    void refusesARowOfTheWrongWidth() {
        assertThrows(IllegalArgumentException.class, () -> new Table("A", "B").add("1"));
    }
}
