// The benchmark's workloads in plain C on a non-blocking descriptor: open, termios, read, write
// and poll, what a careful C program does with no library between it and the terminal. The Java
// driver runs it for the plain C column and reads one line of numbers from it.
// Run: plain_c WORKLOAD ARGS... PORT...   (see usage())
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int open_port(const char* name) {
    const int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(name);
        std::exit(1);
    }
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

void await(int fd, short events) {
    pollfd p{fd, events, 0};
    poll(&p, 1, -1);
}

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else {
            await(fd, POLLOUT);
        }
    }
}

// What has arrived, or, with nothing there, the first bytes to come.
size_t read_some(int fd, char* data, size_t size) {
    for (;;) {
        const ssize_t n = read(fd, data, size);
        if (n > 0) return static_cast<size_t>(n);
        await(fd, POLLIN);
    }
}

double write_rate(int fd, size_t chunk, size_t total) {
    const std::vector<char> data(chunk, 'x');
    const auto start = Clock::now();
    for (size_t sent = 0; sent < total; sent += chunk) write_all(fd, data.data(), chunk);
    return static_cast<double>(total) / 1e6 / seconds_since(start);
}

double read_rate(int fd, size_t chunk, size_t total) {
    std::vector<char> data(chunk);
    const auto start = Clock::now();
    for (size_t got = 0; got < total;) got += read_some(fd, data.data(), chunk);
    return static_cast<double>(total) / 1e6 / seconds_since(start);
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void round_trips(int fd, int count) {
    std::vector<double> times;
    char byte = 'a';
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        write_all(fd, &byte, 1);
        read_some(fd, &byte, 1);
        times.push_back(seconds_since(start) * 1e6);
    }
    std::printf("%.2f %.2f\n", percentile(times, 0.5), percentile(times, 0.99));
}

double zero_read_ns(int fd, long count) {
    char byte;
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) (void)!read(fd, &byte, 1);
    return seconds_since(start) * 1e9 / static_cast<double>(count);
}

// The cheapest question a poller can ask: how much is there? Nothing, so no read follows.
double zero_fionread_ns(int fd, long count) {
    char byte;
    int buffered = 0;
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
        if (ioctl(fd, FIONREAD, &buffered) == 0 && buffered > 0) (void)!read(fd, &byte, 1);
    }
    return seconds_since(start) * 1e9 / static_cast<double>(count);
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A read that waits `ms` for a byte that never comes, as poll and read do it.
void timed_reads(int fd, int count, int ms) {
    std::vector<double> late;
    char byte;
    const double cpu_start = thread_cpu_seconds();
    const auto all = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (read(fd, &byte, 1) <= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, ms) > 0) (void)!read(fd, &byte, 1);
        }
        late.push_back(seconds_since(start) * 1e3 - ms);
    }
    const double cpu = (thread_cpu_seconds() - cpu_start) / seconds_since(all) * 100;
    std::printf("%.3f %.3f %.3f\n", percentile(late, 0.5), percentile(late, 0.99), cpu);
}

// A 16-byte write and a 16-byte read that finds nothing, in a buffer of `size` bytes.
double small_transfers_ns(int fd, long count, size_t size) {
    std::vector<char> buffer(size, 'x');
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
        write_all(fd, buffer.data(), 16);
        (void)!read(fd, buffer.data() + 16, 16);
    }
    return seconds_since(start) * 1e9 / static_cast<double>(count);
}

double nanos_now() {
    return std::chrono::duration<double, std::nano>(Clock::now().time_since_epoch()).count();
}

// One byte out to the echo at a time, a few milliseconds apart; a second thread, blocked in poll
// as a listener's would be, reads what comes back and stamps its arrival.
void listener_latency(int fd, int count) {
    std::atomic<double> arrived{0};
    std::atomic<bool> stop{false};
    std::thread listener([&] {
        char bytes[8192];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && read(fd, bytes, sizeof bytes) > 0) arrived = nanos_now();
        }
    });
    std::vector<double> micros;
    const char byte = 'a';
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        arrived = 0;
        const double start = nanos_now();
        write_all(fd, &byte, 1);
        while (arrived == 0) {
            if (nanos_now() - start > 1e9) {
                std::fprintf(stderr, "no echo within a second\n");
                std::exit(1);
            }
        }
        micros.push_back((arrived - start) / 1e3);
    }
    stop = true;
    listener.join();
    std::printf("%.2f %.2f\n", percentile(micros, 0.5), percentile(micros, 0.99));
}

double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A thread per port blocked in poll with nothing coming: % of one core per port, the threads'
// own CPU time over `ms`.
double idle_listeners_cpu(const std::vector<int>& fds, int ms) {
    std::vector<std::thread> listeners;
    for (const int fd : fds) {
        listeners.emplace_back([fd] {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, -1);
        });
    }
    std::vector<clockid_t> clocks(fds.size());
    for (size_t i = 0; i < fds.size(); ++i) pthread_getcpuclockid(listeners[i].native_handle(), &clocks[i]);
    const auto sum = [&] {
        double all = 0;
        for (const clockid_t clock : clocks) all += cpu_seconds(clock);
        return all;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = sum();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const double used = sum() - before;
    const double share = used / seconds_since(start) * 100 / static_cast<double>(fds.size());
    // Nothing will come: the threads end with the process.
    for (auto& listener : listeners) listener.detach();
    return share;
}

// Open, raw 8N1, a byte out to the echo and back: the first time in this process, and the
// median of the next 100 times, in ms.
void first_use(const char* port) {
    const auto once = [port] {
        const auto start = Clock::now();
        const int fd = open_port(port);
        char byte = 'a';
        write_all(fd, &byte, 1);
        read_some(fd, &byte, 1);
        const double ms = seconds_since(start) * 1e3;
        close(fd);
        return ms;
    };
    const double first = once();
    std::vector<double> warm;
    for (int i = 0; i < 100; ++i) warm.push_back(once());
    std::printf("%.4f %.4f\n", first, percentile(warm, 0.5));
}

// One writer thread per port, all at once.
double parallel_write_rate(const std::vector<int>& fds, size_t chunk, size_t total) {
    std::vector<std::thread> writers;
    const auto start = Clock::now();
    for (const int fd : fds) writers.emplace_back([=] { write_rate(fd, chunk, total); });
    for (auto& writer : writers) writer.join();
    return static_cast<double>(total * fds.size()) / 1e6 / seconds_since(start);
}

int usage() {
    std::fprintf(stderr,
                 "usage: plain_c write|read CHUNK TOTAL PORT     MB/s\n"
                 "       plain_c roundtrip COUNT PORT            median and p99 us\n"
                 "       plain_c zero-read COUNT PORT            ns per call (read, EAGAIN)\n"
                 "       plain_c zero-fionread COUNT PORT        ns per call (FIONREAD, 0)\n"
                 "       plain_c timed-read COUNT MS PORT        late by median, p99 ms; CPU %%\n"
                 "       plain_c small COUNT SIZE PORT           ns per 16 B write + read\n"
                 "       plain_c parallel CHUNK TOTAL PORT...    MB/s over all ports\n"
                 "       plain_c listener COUNT PORT             write to arrival, median, p99 us\n"
                 "       plain_c idle-listeners MS PORT...       %% of a core per port\n"
                 "       plain_c first-use PORT                  first and warm open to read, ms\n");
    return 2;
}

size_t number(const char* text) { return std::strtoull(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string workload = argv[1];
    if (workload == "first-use" && argc == 3) {
        first_use(argv[2]);
        return 0;
    }
    const int last = open_port(argv[argc - 1]);
    if (workload == "write" && argc == 5) {
        std::printf("%.2f\n", write_rate(last, number(argv[2]), number(argv[3])));
    } else if (workload == "read" && argc == 5) {
        std::printf("%.2f\n", read_rate(last, number(argv[2]), number(argv[3])));
    } else if (workload == "roundtrip" && argc == 4) {
        round_trips(last, static_cast<int>(number(argv[2])));
    } else if (workload == "zero-read" && argc == 4) {
        std::printf("%.1f\n", zero_read_ns(last, static_cast<long>(number(argv[2]))));
    } else if (workload == "zero-fionread" && argc == 4) {
        std::printf("%.1f\n", zero_fionread_ns(last, static_cast<long>(number(argv[2]))));
    } else if (workload == "timed-read" && argc == 5) {
        timed_reads(last, static_cast<int>(number(argv[2])), static_cast<int>(number(argv[3])));
    } else if (workload == "small" && argc == 5) {
        std::printf("%.1f\n", small_transfers_ns(last, static_cast<long>(number(argv[2])),
                                                 number(argv[3])));
    } else if (workload == "parallel" && argc >= 5) {
        std::vector<int> fds{last};
        for (int i = 4; i < argc - 1; ++i) fds.push_back(open_port(argv[i]));
        std::printf("%.2f\n", parallel_write_rate(fds, number(argv[2]), number(argv[3])));
    } else if (workload == "listener" && argc == 4) {
        listener_latency(last, static_cast<int>(number(argv[2])));
    } else if (workload == "idle-listeners" && argc >= 4) {
        std::vector<int> fds{last};
        for (int i = 3; i < argc - 1; ++i) fds.push_back(open_port(argv[i]));
        std::printf("%.4f\n", idle_listeners_cpu(fds, static_cast<int>(number(argv[2]))));
    } else {
        return usage();
    }
    return 0;
}
