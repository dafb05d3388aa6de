// Serovix's POSIX services against raw system calls on the same pseudo-terminal: the round trip
// of one byte, and the throughput of large writes. Run: build/bench/transfer_bench
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/comm.h"

namespace {

using Clock = std::chrono::steady_clock;

// Owns both ends of one pseudo-terminal: the far end works on `master`, a contender opens the
// other side through `name`. `keeper` holds that side open too, so the raw settings outlast a
// contender's close and the master sees no hangup while the far-end thread still polls it.
struct Pty {
    int master = -1;
    int keeper = -1;
    char name[128] = {};
    Pty() {
        if (openpty(&master, &keeper, name, nullptr, nullptr) != 0) std::exit(1);
        // Without raw mode the terminal would hold input back until a newline, echo it and
        // translate some bytes, so a lone 'a' would never complete a round trip.
        termios raw{};
        tcgetattr(keeper, &raw);
        cfmakeraw(&raw);
        tcsetattr(keeper, TCSANOW, &raw);
        tcsetattr(master, TCSANOW, &raw);
    }
    ~Pty() {
        close(master);
        close(keeper);
    }
};

// The far end: sends back every byte it receives until `stop`.
void echo(int fd, const std::atomic<bool>& stop) {
    char byte;
    pollfd p{fd, POLLIN, 0};
    while (!stop) {
        // The 50 ms limit lets the loop look at `stop` again when no byte comes, so the join in
        // on_fresh_pty is not held up by an idle port.
        if (poll(&p, 1, 50) == 1 && read(fd, &byte, 1) == 1) {
            while (write(fd, &byte, 1) != 1) {
            }
        }
    }
}

// The far end: reads and discards everything until `stop`.
void drain(int fd, const std::atomic<bool>& stop) {
    std::vector<char> sink(1 << 16);
    pollfd p{fd, POLLIN, 0};
    while (!stop) {
        if (poll(&p, 1, 50) == 1) (void)!read(fd, sink.data(), sink.size());
    }
}

struct Latency {
    double median_us, p99_us;
};

// Times each call separately, then sorts and picks by index: with 2000 rounds the median is
// times[1000] and the p99 times[1980]. `rounds` must be at least 1, since both indexes need an
// element.
Latency round_trips(int rounds, const std::function<void()>& round_trip) {
    std::vector<double> times;
    times.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        round_trip();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

// Sends whole chunks, so `total` should be a multiple of `chunk` for the rate to be exact: 32 MiB
// in 64 KiB chunks makes 512 sends. The clock stops when the last send returns, which can be
// before the far end has read the final bytes.
double throughput_mib_s(size_t total, size_t chunk, const std::function<void(const char*, size_t)>& send) {
    std::vector<char> data(chunk, 'x');
    const auto start = Clock::now();
    for (size_t sent = 0; sent < total; sent += chunk) send(data.data(), chunk);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(total) / (1024.0 * 1024.0) / seconds;
}

void raw_write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else {
            // The descriptor is non-blocking, so a full terminal buffer ends up here; waiting for
            // room avoids spinning on write.
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, -1);
        }
    }
}

// Reads before it polls, so a byte that is already there costs a single system call.
void raw_read_one(int fd) {
    char byte;
    pollfd p{fd, POLLIN, 0};
    while (read(fd, &byte, 1) != 1) poll(&p, 1, -1);
}

// One way of driving the port: raw system calls on a descriptor, or our services on a handle.
struct Contender {
    const char* name;
    std::function<void(const char* port)> open;
    std::function<void()> round_trip;
    std::function<void(const char*, size_t)> send;
    std::function<void()> close;
};

// The lambdas capture nothing and share these two statics, so each contender can have one port
// open at a time, and `open` has to run before the other steps.
std::vector<Contender> contenders() {
    static int fd = -1;
    static HANDLE port = INVALID_HANDLE_VALUE;
    return {
        {"raw write/poll/read",
         [](const char* name) { fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK); },
         [] {
             raw_write_all(fd, "a", 1);
             raw_read_one(fd);
         },
         [](const char* data, size_t size) { raw_write_all(fd, data, size); },
         [] { close(fd); }},
        {"WriteFile/ReadFile",
         [](const char* name) {
             port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
             if (port == INVALID_HANDLE_VALUE) std::exit(1);
         },
         [] {
             char byte = 'a';
             DWORD count = 0;
             WriteFile(port, &byte, 1, &count, nullptr);
             ReadFile(port, &byte, 1, &count, nullptr);
         },
         [](const char* data, size_t size) {
             DWORD count = 0;
             WriteFile(port, data, static_cast<DWORD>(size), &count, nullptr);
         },
         [] { CloseHandle(port); }},
    };
}

// Runs `measure` with `far_end` serving the other side of a fresh pty.
template <typename Measure>
void on_fresh_pty(const Contender& contender, void (*far_end)(int, const std::atomic<bool>&),
                  Measure measure) {
    // Declared before the thread and destroyed after the join, so the descriptors stay open for as
    // long as the far end uses them.
    Pty pty;
    std::atomic<bool> stop{false};
    std::thread peer(far_end, pty.master, std::cref(stop));
    contender.open(pty.name);
    measure();
    contender.close();
    // Set only after the contender has closed, so the far end keeps serving throughout the
    // measurement.
    stop = true;
    peer.join();
}

}  // namespace

// Interleaved passes, best of each, so that a noisy neighbour does not decide the comparison.
int main() {
    constexpr int kPasses = 5;
    constexpr int kRounds = 2000;
    constexpr size_t kTotal = size_t{32} << 20;
    constexpr size_t kChunk = size_t{64} << 10;
    const std::vector<Contender> all = contenders();
    // Starting values that any real result beats, so the first pass replaces them.
    std::vector<Latency> best_latency(all.size(), {1e18, 1e18});
    std::vector<double> best_rate(all.size(), 0);
    for (int pass = 0; pass < kPasses; ++pass) {
        for (size_t i = 0; i < all.size(); ++i) {
            on_fresh_pty(all[i], echo, [&] {
                const Latency latency = round_trips(kRounds, all[i].round_trip);
                // Median and p99 are minimised independently, so the two printed figures may come
                // from different passes.
                best_latency[i].median_us = std::min(best_latency[i].median_us, latency.median_us);
                best_latency[i].p99_us = std::min(best_latency[i].p99_us, latency.p99_us);
            });
            on_fresh_pty(all[i], drain, [&] {
                best_rate[i] = std::max(best_rate[i], throughput_mib_s(kTotal, kChunk, all[i].send));
            });
        }
    }
    // The sizes in this heading are plain text and have to change together with kTotal and kChunk.
    std::printf("best of %d passes   %24s %12s %22s\n", kPasses, "1-byte round trip median us",
                "p99 us", "32 MiB in 64 KiB MiB/s");
    for (size_t i = 0; i < all.size(); ++i)
        std::printf("%-20s %24.1f %12.1f %22.1f\n", all[i].name, best_latency[i].median_us,
                    best_latency[i].p99_us, best_rate[i]);
    return 0;
}
