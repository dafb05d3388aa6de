// A pseudo-terminal pair for the tests: the port under test is the slave, opened by name through
// CreateFileA like any device; the test plays the far end on the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/comm.h"

class PtyPair {
public:
    PtyPair() {
        int slave = -1;
        char name[128];
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        // A raw far end, so that the bytes the tests send arrive untouched.
        termios raw{};
        tcgetattr(master_, &raw);
        cfmakeraw(&raw);
        tcsetattr(master_, TCSANOW, &raw);
        // Holding the slave open keeps the pair from hanging up between the tests' opens.
        keeper_ = slave;
        name_ = name;
    }
    ~PtyPair() {
        close_master();
        if (keeper_ >= 0) ::close(keeper_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const char* port_name() const { return name_.c_str(); }
    int master() const { return master_; }

    // The far end goes away, as when a USB adapter is unplugged.
    void close_master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // The far end sends `bytes` to the port, in small writes, and gives up when the port has
    // taken nothing for two seconds.
    void send(const std::vector<unsigned char>& bytes) const {
        constexpr size_t kChunk = 512;
        for (size_t sent = 0; sent < bytes.size();) {
            pollfd writable{master_, POLLOUT, 0};
            if (poll(&writable, 1, 2000) <= 0) throw std::runtime_error("the port takes nothing");
            const size_t chunk = std::min(kChunk, bytes.size() - sent);
            const ssize_t n = ::write(master_, bytes.data() + sent, chunk);
            if (n <= 0) throw std::runtime_error("write to the master failed");
            sent += static_cast<size_t>(n);
        }
    }

    // What the port has sent so far, up to `count` bytes, waiting at most `patience` for each
    // chunk.
    std::vector<unsigned char> receive(size_t count,
                                       std::chrono::milliseconds patience =
                                           std::chrono::milliseconds(2000)) const {
        std::vector<unsigned char> bytes(count);
        size_t got = 0;
        while (got < count) {
            pollfd readable{master_, POLLIN, 0};
            if (poll(&readable, 1, static_cast<int>(patience.count())) <= 0) break;
            const ssize_t n = ::read(master_, bytes.data() + got, count - got);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    // Bytes that have reached the port and wait there to be read.
    size_t buffered_at_port() const {
        int count = 0;
        ioctl(keeper_, FIONREAD, &count);
        return static_cast<size_t>(count);
    }

    // Until `count` bytes wait at the port, or two seconds have passed.
    void await_buffered_at_port(size_t count) const {
        for (int i = 0; i < 2000 && buffered_at_port() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Fills the way from the port to the far end, which reads nothing, so that the port's next
    // write has to wait. The kernel moves bytes between its buffers a little later, so it
    // fills until a pause frees no more room. Returns how many bytes it took.
    size_t fill_toward_master() const {
        const int flags = fcntl(keeper_, F_GETFL);
        fcntl(keeper_, F_SETFL, flags | O_NONBLOCK);
        const std::vector<unsigned char> chunk(512, 0x55);
        size_t total = 0;
        for (size_t round = 1; round > 0;) {
            round = 0;
            for (ssize_t n; (n = ::write(keeper_, chunk.data(), chunk.size())) > 0;)
                round += static_cast<size_t>(n);
            total += round;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        fcntl(keeper_, F_SETFL, flags);
        return total;
    }

private:
    int master_ = -1;
    int keeper_ = -1;
    std::string name_;
};

// Opens a port by name the way the natives do: read-write, exclusive, an existing device.
inline HANDLE open_port_by_name(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}
