// GetCommModemStatus and EscapeCommFunction over the terminal's modem ioctls.
#include "modem.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <mutex>

#include "errors.h"
#include "handles.h"
#include "line_state.h"

namespace serovix::posix {

namespace {

struct StatusLine {
    int line;     // TIOCM_*
    DWORD state;  // MS_*_ON
};

// A line without a row here is dropped from the status word: DTR and RTS are outputs, so TIOCMGET
// may report them but modem_status ignores them.
constexpr StatusLine kStatusLines[] = {
    {TIOCM_CTS, MS_CTS_ON},
    {TIOCM_DSR, MS_DSR_ON},
    {TIOCM_RI, MS_RING_ON},
    {TIOCM_CD, MS_RLSD_ON},
};

BOOL modem_result(int err) { return err == 0 ? TRUE : fail_errno(err, ErrnoSite::ModemLines); }

// While the driver owns a line for handshaking or toggling, it may not be driven by hand.
bool driven_by_hand(Port& port, ModemLine line) {
    // The DCB is read under port.mutex, which is not recursive, so a caller must not already hold
    // it.
    std::lock_guard<std::mutex> lock(port.mutex);
    // DTR has one driver-owned mode, handshake, while RTS has two, handshake and toggle.
    if (line == ModemLine::Dtr) return port.dcb.fDtrControl != DTR_CONTROL_HANDSHAKE;
    return port.dcb.fRtsControl != RTS_CONTROL_HANDSHAKE &&
           port.dcb.fRtsControl != RTS_CONTROL_TOGGLE;
}

BOOL escape_line(Port& port, ModemLine line, bool raised) {
    // Refusing before the ioctl leaves the line as it was.
    if (!driven_by_hand(port, line)) return fail(ERROR_INVALID_PARAMETER);
    return modem_result(drive_modem_line(port.fd, line, raised));
}

// Stops output as if XOFF had been received.
BOOL stop_output(int fd) {
    return modem_result(retry_interrupted([&] { return ::tcflow(fd, TCOOFF); }));
}

// `request` is TIOCSBRK or TIOCCBRK. Neither takes an argument, and a break that was set lasts
// until it is cleared.
BOOL set_break(int fd, unsigned long request) {
    return modem_result(retry_interrupted([&] { return ::ioctl(fd, request); }));
}

}  // namespace

int restart_output(int fd) {
    return retry_interrupted([&] { return ::tcflow(fd, TCOON); });
}

int drive_modem_line(int fd, ModemLine line, bool raised) {
    const int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    // TIOCMBIS and TIOCMBIC change just the bits in the mask, so the other modem lines keep their
    // state without a read and write back that could race with another change.
    return retry_interrupted([&] { return ::ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bits); });
}

// Bits are translated one by one, so TIOCM_CTS | TIOCM_CD gives MS_CTS_ON | MS_RLSD_ON, and no
// lines give 0.
DWORD modem_status(int lines) {
    DWORD status = 0;
    for (const StatusLine& s : kStatusLines) {
        if ((lines & s.line) != 0) status |= s.state;
    }
    return status;
}

}  // namespace serovix::posix

using namespace serovix::posix;

BOOL GetCommModemStatus(HANDLE file, LPDWORD modemStat) {
    return on_port(file, [&](Port& port) {
        if (modemStat == nullptr) return fail(ERROR_INVALID_PARAMETER);
        int lines = 0;
        const int err = retry_interrupted([&] { return ::ioctl(port.fd, TIOCMGET, &lines); });
        // Returning here keeps the caller's status word untouched when the ioctl fails.
        if (err != 0) return fail_errno(err, ErrnoSite::ModemLines);
        *modemStat = modem_status(lines);
        return TRUE;
    });
}

// The RTS and DTR cases go through the ownership check in escape_line; the output and break cases
// act on the descriptor whatever the DCB says.
BOOL EscapeCommFunction(HANDLE file, DWORD func) {
    return on_port(file, [&](Port& port) {
        switch (func) {
            case SETXOFF: return stop_output(port.fd);
            case SETXON: return modem_result(restart_output(port.fd));
            case SETRTS: return escape_line(port, ModemLine::Rts, true);
            case CLRRTS: return escape_line(port, ModemLine::Rts, false);
            case SETDTR: return escape_line(port, ModemLine::Dtr, true);
            case CLRDTR: return escape_line(port, ModemLine::Dtr, false);
            case RESETDEV: return TRUE;  // a printer reset: nothing to do on a serial port
            case SETBREAK: return set_break(port.fd, TIOCSBRK);
            case CLRBREAK: return set_break(port.fd, TIOCCBRK);
            default: return fail(ERROR_INVALID_PARAMETER);
        }
    });
}
