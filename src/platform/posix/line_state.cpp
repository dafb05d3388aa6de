// The line state of a port: GetCommState, SetCommState and the set-up at open. The device holds
// what termios can; the port's shadow DCB holds the rest.
#include "line_state.h"

#include <mutex>
#include <optional>

#include "errors.h"
#include "modem.h"

namespace serovix::posix {

namespace {

// Puts `wanted` on a device that holds `before`, all or nothing. A setting the device did not
// take (a pty forces 8 data bits and no parity) is refused with the old settings back in place,
// as Windows drivers refuse what their hardware cannot do.
BOOL commit_termios(int fd, const Termios2& before, const Termios2& wanted) {
    if (const int err = write_termios2(fd, wanted); err != 0)
        return fail_errno(err, ErrnoSite::LineState);
    Termios2 after{};
    if (const int err = read_termios2(fd, after); err != 0)
        return fail_errno(err, ErrnoSite::LineState);
    if (holds(after, wanted)) return TRUE;
    write_termios2(fd, before);
    return fail(ERROR_INVALID_PARAMETER);
}

// DISABLE holds a line low and ENABLE high; the other modes leave it to the driver.
std::optional<bool> held_level(unsigned mode) {
    static_assert(DTR_CONTROL_DISABLE == RTS_CONTROL_DISABLE &&
                  DTR_CONTROL_ENABLE == RTS_CONTROL_ENABLE);
    switch (mode) {
        case DTR_CONTROL_DISABLE: return false;
        case DTR_CONTROL_ENABLE: return true;
        default: return std::nullopt;
    }
}

// A device without modem lines (a pty) has nothing to drive, which must not keep the line
// settings from working.
BOOL drive_for_mode(int fd, ModemLine line, unsigned mode) {
    const std::optional<bool> level = held_level(mode);
    if (!level) return TRUE;
    const int err = drive_modem_line(fd, line, *level);
    if (err == 0 || code_for_errno(err, ErrnoSite::ModemLines) == ERROR_NOT_SUPPORTED) return TRUE;
    return fail_errno(err, ErrnoSite::ModemLines);
}

// Lines are driven only when their mode changes, as the classic driver does: a level set by
// EscapeCommFunction survives a SetCommState that keeps the mode.
BOOL drive_changed_lines(int fd, const DCB& from, const DCB& to) {
    if (to.fDtrControl != from.fDtrControl && !drive_for_mode(fd, ModemLine::Dtr, to.fDtrControl))
        return FALSE;
    if (to.fRtsControl != from.fRtsControl && !drive_for_mode(fd, ModemLine::Rts, to.fRtsControl))
        return FALSE;
    return TRUE;
}

BOOL set_line_state(Port& port, const DCB& wanted) {
    std::lock_guard<std::mutex> lock(port.mutex);
    Termios2 before{};
    if (const int err = read_termios2(port.fd, before); err != 0)
        return fail_errno(err, ErrnoSite::LineState);
    if (!commit_termios(port.fd, before, to_termios(wanted, before))) return FALSE;
    if (!drive_changed_lines(port.fd, port.dcb, wanted)) {
        write_termios2(port.fd, before);
        return FALSE;
    }
    port.dcb = wanted;
    return TRUE;
}

BOOL get_line_state(Port& port, DCB& dcb) {
    std::lock_guard<std::mutex> lock(port.mutex);
    Termios2 device{};
    if (const int err = read_termios2(port.fd, device); err != 0)
        return fail_errno(err, ErrnoSite::LineState);
    dcb = to_dcb(device, port.dcb);
    return TRUE;
}

}  // namespace

BOOL init_line_state(Port& port) {
    std::lock_guard<std::mutex> lock(port.mutex);
    Termios2 device{};
    if (const int err = read_termios2(port.fd, device); err != 0)
        return fail_errno(err, ErrnoSite::Open);
    const DCB dcb = first_use_dcb(device);
    if (!commit_termios(port.fd, device, to_termios(dcb, device))) return FALSE;
    if (!drive_for_mode(port.fd, ModemLine::Dtr, dcb.fDtrControl) ||
        !drive_for_mode(port.fd, ModemLine::Rts, dcb.fRtsControl))
        return FALSE;
    port.dcb = dcb;
    return TRUE;
}

}  // namespace serovix::posix

using namespace serovix::posix;

BOOL GetCommState(HANDLE file, LPDCB dcb) {
    return on_port(file, [&](Port& port) {
        if (dcb == nullptr) return fail(ERROR_INVALID_PARAMETER);
        return get_line_state(port, *dcb);
    });
}

BOOL SetCommState(HANDLE file, LPDCB dcb) {
    return on_port(file, [&](Port& port) {
        if (dcb == nullptr) return fail(ERROR_INVALID_PARAMETER);
        // Refused before the device is touched, so that refusals do not depend on the device.
        const DWORD verdict = validate(*dcb);
        if (verdict != ERROR_SUCCESS) return fail(verdict);
        return set_line_state(port, *dcb);
    });
}
