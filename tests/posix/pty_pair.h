// A pseudo-terminal pair for the tests: the port under test is the slave, opened by name through
// CreateFileA like any device; the test plays the far end on the master.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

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

private:
    int master_ = -1;
    int keeper_ = -1;
    std::string name_;
};
