// The kernel's header for termios2, which may not share a translation unit with <termios.h>.
#include "terminal_probes.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace {

std::string lacking(const char* request, int err, const char* consequence) {
    return std::string("this system does not carry out ") + request + " (" + std::strerror(err) +
           "): " + consequence;
}

}  // namespace

std::optional<std::string> lacks_termios2(int fd) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) == 0) return std::nullopt;
    return lacking("TCGETS2", errno, "rates without a B constant cannot be set");
}

// Only ENOSYS, an emulator's answer, skips: a kernel's refusal is a failure to see.
std::optional<std::string> lacks_held_break(int fd) {
    if (ioctl(fd, TIOCSBRK) == 0) {
        ioctl(fd, TIOCCBRK);
        return std::nullopt;
    }
    if (errno != ENOSYS) return std::nullopt;
    return lacking("TIOCSBRK", ENOSYS, "no break can be held");
}
