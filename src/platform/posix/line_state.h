// DCB <-> termios, and the line state of a port.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "handles.h"

namespace serovix::posix {

// The kernel's terminal settings as TCGETS2 and TCSETS2 carry them (struct termios2), which
// hold any rate, not only the B constants. Spelled out here because <asm/termbits.h> cannot
// share a translation unit with <termios.h>; line_termios.cpp checks that the two agree.
struct Termios2 {
    static constexpr std::size_t kControlChars = 19;

    uint32_t c_iflag;
    uint32_t c_oflag;
    uint32_t c_cflag;
    uint32_t c_lflag;
    uint8_t c_line;
    std::array<uint8_t, kControlChars> c_cc;
    uint32_t c_ispeed;
    uint32_t c_ospeed;
};

// ERROR_SUCCESS when Windows accepts `dcb`, else the code SetCommState fails with.
DWORD validate(const DCB& dcb);

// `device` with the line state of `dcb`, one that validate accepts, put in: raw binary mode,
// rate, framing, flow control.
Termios2 to_termios(const DCB& dcb, const Termios2& device);

// The DCB of a device that holds `device`: what termios holds comes from it, the rest from
// `shadow`, the DCB last set.
DCB to_dcb(const Termios2& device, const DCB& shadow);

// Whether the device, now holding `device`, took every setting of `wanted` (the rate to within
// what a UART divisor can come near).
bool holds(const Termios2& device, const Termios2& wanted);

// The DCB a port shows at first use: the device's rate and framing, Windows' usual values for
// everything else.
DCB first_use_dcb(const Termios2& device);

// Runs a terminal call until no signal interrupts it (the JVM uses signals): 0 or its errno.
template <typename Call>
int retry_interrupted(Call call) {
    while (call() == -1) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// The device's settings: through TCGETS2 and TCSETS2 where a rate has no B constant, through
// the plain TCGETS and TCSETS otherwise; a setting applies at once (no flush, no wait for
// output). 0 or errno: ENOTTY for such a rate on a system without termios2.
int read_termios2(int fd, Termios2& settings);
int write_termios2(int fd, const Termios2& settings);

// Called by CreateFileA on a freshly opened terminal: puts it in raw binary mode, keeping its
// rate and framing, and fills port.dcb from what the device holds. FALSE with the last error
// set when the device cannot be set up.
BOOL init_line_state(Port& port);

}  // namespace serovix::posix
