package quelmar.io.drivers;

/** The FTDI adapter pulled out and put back through QEMU's monitor (device_del, device_add). */
class FtdiUnplugTest extends UnplugChecks {
    @Override
    String portName() throws Exception {
        return Guest.ftdiPort();
    }

    @Override
    void unplug() throws Exception {
        Host.unplugFtdi();
    }

    @Override
    void plugIn() throws Exception {
        Host.plugFtdi();
    }
}
