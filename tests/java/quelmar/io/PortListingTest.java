package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/** The listing of this very machine, whatever ports it has. */
class PortListingTest {
    @Test
    void listsThisMachineSortedWithDeviceNames() {
        List<SerialPortInfo> ports = PortListing.list();
        List<String> names = new ArrayList<>();
        for (SerialPortInfo port : ports) {
            assertTrue(port.name().startsWith("/dev/"), port.toString());
            names.add(port.name());
        }
        List<String> sorted = new ArrayList<>(names);
        sorted.sort(NaturalOrder.INSTANCE);
        assertEquals(sorted, names);
    }
}
