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
    void refusesARowOfTheWrongWidth() {
        assertThrows(IllegalArgumentException.class, () -> new Table("A", "B").add("1"));
    }
}
