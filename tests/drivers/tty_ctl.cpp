// What the checks in the guest need done to a terminal beside the port they hold, in the driver's
// own terms (root may open a terminal that the port holds with TIOCEXCL):
//   tty_ctl loopback on|off DEVICE   the UART's loopback mode (TIOCM_LOOP): DTR shows as DSR, RTS as CTS
//   tty_ctl send-break DEVICE        tcsendbreak, from the far end of a cdc-acm pair
//   tty_ctl breaks DEVICE            how many breaks the driver has counted (TIOCGICOUNT)
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The kernel's TIOCM_LOOP (asm-generic/termios.h), which glibc's headers leave out.
constexpr int kTiocmLoop = 0x8000;

int failed(const char* what, const char* device) {
    std::fprintf(stderr, "tty_ctl: %s %s: %s\n", what, device, std::strerror(errno));
    return 1;
}

int loopback(int fd, const char* device, bool on) {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return failed("TIOCMGET", device);
    lines = on ? lines | kTiocmLoop : lines & ~kTiocmLoop;
    if (ioctl(fd, TIOCMSET, &lines) != 0) return failed("TIOCMSET", device);
    return 0;
}

int send_break(int fd, const char* device) {
    return tcsendbreak(fd, 0) == 0 ? 0 : failed("tcsendbreak", device);
}

int print_breaks(int fd, const char* device) {
    serial_icounter_struct counts{};
    if (ioctl(fd, TIOCGICOUNT, &counts) != 0) return failed("TIOCGICOUNT", device);
    std::printf("%d\n", counts.brk);
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: tty_ctl loopback on|off DEVICE | send-break DEVICE | breaks DEVICE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    const char* device = argv[argc - 1];
    const bool loop = command == "loopback" && argc == 4;
    if (!loop && argc != 3) return usage();
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed("open", device);
    int status = 2;
    if (loop && std::strcmp(argv[2], "on") == 0) status = loopback(fd, device, true);
    else if (loop && std::strcmp(argv[2], "off") == 0) status = loopback(fd, device, false);
    else if (command == "send-break") status = send_break(fd, device);
    else if (command == "breaks") status = print_breaks(fd, device);
    else usage();
    close(fd);
    return status;
}
