package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.Test;

class HexViewTest {
    private static final byte[] FIRST_ROW = "Hello, serial!\r\n".getBytes(StandardCharsets.US_ASCII);

    @Test
    void showsARowOfPairsWithItsPrintableCharacters() {
        assertEquals("48 65 6c 6c 6f 2c 20 73 65 72 69 61 6c 21 0d 0a  Hello, serial!..\n",
                new HexView().show(FIRST_ROW, 0, FIRST_ROW.length));
    }

    @Test
    void showsTheSameHoweverTheBytesArrive() {
        final byte[] data = new byte[40];
        for (int i = 0; i < data.length; i++) data[i] = (byte) (i * 37 + 250);
        final String whole = new HexView().show(data, 0, data.length);
        for (int cut = 0; cut <= data.length; cut++) {
            final HexView view = new HexView();
            final String pieces = view.show(data, 0, cut) + view.show(data, cut, data.length - cut);
            assertEquals(whole, pieces, "cut at " + cut);
        }
    }

    @Test
    void finishesARowBegunWithItsCharactersInTheirColumn() {
        final HexView view = new HexView();
        final byte[] data = {'h', 'i', 0x7f, (byte) 0x80};
        final String row = view.show(data, 0, data.length) + view.finishRow();
        assertEquals("68 69 7f 80" + " ".repeat(12 * 3) + "  hi..\n", row);
        assertEquals(row.indexOf("hi"), new HexView().show(FIRST_ROW, 0, FIRST_ROW.length).indexOf("Hello"));
        assertEquals("", view.finishRow());
        assertEquals("0a", view.show(new byte[] {'\n'}, 0, 1));
    }
}
