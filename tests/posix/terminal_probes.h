// What the system running the tests can do with a terminal, found by trying it rather than
// assumed from the platform: qemu's user mode, for one, does not pass every terminal request on
// to the kernel. Each probe gives the reason to skip, or nothing when the request works.
#pragma once

#include <optional>
#include <string>

// TCGETS2, without which no rate outside the B constants can be set.
std::optional<std::string> lacks_termios2(int fd);

// TIOCSBRK and TIOCCBRK, a break held until cleared.
std::optional<std::string> lacks_held_break(int fd);
