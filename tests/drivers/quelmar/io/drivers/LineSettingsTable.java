package quelmar.io.drivers;

import java.util.ArrayList;
import java.util.List;
import quelmar.io.LineSettings;
import quelmar.io.Parity;
import quelmar.io.StopBits;

/** Every frame a UART makes: 5 to 8 data bits, each parity, 1 and 2 stop bits (1.5 with 5). */
final class LineSettingsTable {
    private LineSettingsTable() {}

    /** The 40 frames, at the given rates in turn. */
    static List<LineSettings> everyFrame(int... rates) {
        final List<LineSettings> all = new ArrayList<>();
        for (int dataBits = LineSettings.MIN_DATA_BITS; dataBits <= LineSettings.MAX_DATA_BITS; ++dataBits) {
            for (Parity parity : Parity.values()) {
                for (StopBits stopBits : new StopBits[] {StopBits.ONE, StopBits.TWO}) {
                    final StopBits stop = dataBits == LineSettings.MIN_DATA_BITS && stopBits == StopBits.TWO
                            ? StopBits.ONE_POINT_FIVE : stopBits;
                    all.add(LineSettings.of(rates[all.size() % rates.length], dataBits, parity, stop));
                }
            }
        }
        return all;
    }
}
