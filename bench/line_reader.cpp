// Lines read in plain C: read on a non-blocking descriptor, poll when nothing is there, memchr
// for each line feed, as a careful C program reads lines with no library between it and the
// terminal. Prints the lines per second from the first line's end to the last's.
// Run: line_reader PORT COUNT
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: line_reader PORT COUNT\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    const long count = std::atol(argv[2]);
    std::vector<char> buffer(1 << 16);
    long lines = -1;  // the first line, perhaps cut, starts the clock
    std::chrono::steady_clock::time_point start;
    while (lines < count) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR) return 1;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        const char* at = buffer.data();
        const char* end = at + n;
        while (lines < count && (at = static_cast<const char*>(std::memchr(at, '\n', end - at)))) {
            if (++lines == 0) start = std::chrono::steady_clock::now();
            ++at;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f\n", count / seconds);
    return 0;
}
