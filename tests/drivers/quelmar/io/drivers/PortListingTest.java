package quelmar.io.drivers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.Optional;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import quelmar.io.SerialPort;
import quelmar.io.SerialPortInfo;

/** SerialPort.list() on a machine with real adapters: what their USB devices tell, from sysfs. */
class PortListingTest {
    @Test
    void listsTheFtdiAdapterWithItsIdsStringsAndSerialNumber() throws Exception {
        Guest.ftdiPort();
        final SerialPortInfo ftdi = Guest.usbPort(Guest.FTDI_VENDOR, Guest.FTDI_PRODUCT).orElseThrow();
        assertTrue(ftdi.name().startsWith("/dev/ttyUSB"), ftdi.toString());
        assertEquals(Optional.of("QEMU"), ftdi.manufacturer(), ftdi.toString());
        assertEquals(Optional.of("QEMU USB SERIAL"), ftdi.product(), ftdi.toString());
        assertEquals(Optional.of(Guest.FTDI_SERIAL), ftdi.serialNumber(), ftdi.toString());
        assertEquals("QEMU USB SERIAL (QEMU)", ftdi.description(), ftdi.toString());
    }

    @Test
    void listsTheCdcAcmGadgetWithItsIdsAndProduct() throws Exception {
        Guest.acmPort();
        final SerialPortInfo acm = Guest.usbPort(Guest.GADGET_VENDOR, Guest.GADGET_PRODUCT).orElseThrow();
        assertTrue(acm.name().startsWith("/dev/ttyACM"), acm.toString());
        assertEquals(Optional.of("Gadget Serial v2.4"), acm.product(), acm.toString());
        assertEquals(Optional.empty(), acm.serialNumber(), acm.toString());
        assertTrue(acm.description().startsWith("Gadget Serial v2.4 ("), acm.toString());
    }

    // The 8250 driver keeps slots ttyS2, ttyS3, ttyS6 and ttyS7 where no UART answered.
    @Test
    void listsTheUartsThatAnsweredAndNotTheEmptySlots() {
        final List<String> uarts = SerialPort.list().stream().map(SerialPortInfo::name)
                .filter(name -> name.startsWith("/dev/ttyS")).collect(Collectors.toList());
        assertEquals(List.of(Guest.PAIR_A, Guest.PAIR_B, Guest.TELNET_UART, Guest.LOOPBACK_UART), uarts);
    }
}
