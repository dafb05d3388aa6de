// The far end of a benchmark's port pair, the same for every contender: `echo` sends back what
// it gets, `drain` reads and drops everything, `source` sends without end, `lines` sends 64-byte
// lines (63 letters and a line feed) without end. It runs until the pty hangs up or it is
// killed. Run: far_end MODE PORT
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

// Sends data again and again, going on after a short write where it stopped.
void send_forever(int fd, const std::vector<char>& data) {
    size_t at = 0;
    for (;;) {
        const ssize_t n = write(fd, data.data() + at, data.size() - at);
        if (n > 0) at = (at + static_cast<size_t>(n)) % data.size();
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        if (n <= 0 && !await(fd, POLLOUT)) return;
    }
}

void source(int fd) {
    send_forever(fd, std::vector<char>(1 << 12, 'x'));
}

void lines(int fd) {
    std::vector<char> data(1 << 12);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + i % 64 % 26);
    }
    send_forever(fd, data);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: far_end echo|drain|source|lines PORT\n");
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
    else if (std::strcmp(argv[1], "lines") == 0) lines(fd);
    else return 2;
    return 0;
}
