package quelmar.io.drivers;

/** The cdc-acm device gone with its gadget: rmmod g_serial, and modprobe to bring it back. */
class CdcAcmUnplugTest extends UnplugChecks {
    @Override
    String portName() throws Exception {
        return Guest.acmPort();
    }

    @Override
    void unplug() throws Exception {
        Guest.run("busybox", "rmmod", "g_serial");
    }

    @Override
    void plugIn() throws Exception {
        Guest.run("busybox", "modprobe", "g_serial");
    }
}
