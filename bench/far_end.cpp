// The far end of a benchmark's port pair, the same for every contender: `echo` sends back what
// it gets, `drain` reads and drops everything, `source` sends without end. It runs until the pty
// hangs up or it is killed. Run: far_end MODE PORT
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Waits for `events` on `fd`; false once the other side is gone.
bool await(int fd, short events) {
    pollfd p{fd, events, 0};
    while (poll(&p, 1, -1) < 0) {
        if (errno != EINTR) return false;
    }
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else if (!await(fd, POLLOUT)) {
            return;
        }
    }
}

void echo(int fd) {
    char bytes[4096];
    while (await(fd, POLLIN)) {
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n > 0) write_all(fd, bytes, static_cast<size_t>(n));
    }
}

void drain(int fd) {
    std::vector<char> sink(1 << 16);
    while (await(fd, POLLIN)) (void)!read(fd, sink.data(), sink.size());
}

void source(int fd) {
    const std::vector<char> data(1 << 12, 'x');
    for (;;) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        if (n <= 0 && !await(fd, POLLOUT)) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: far_end echo|drain|source PORT\n");
        return 2;
    }
    const int fd = open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    // Tells the driver that the far end is listening.
    std::puts("ready");
    std::fflush(stdout);
    if (std::strcmp(argv[1], "echo") == 0) echo(fd);
    else if (std::strcmp(argv[1], "drain") == 0) drain(fd);
    else if (std::strcmp(argv[1], "source") == 0) source(fd);
    else return 2;
    return 0;
}
