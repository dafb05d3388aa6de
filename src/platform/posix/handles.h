// The table of open ports behind the HANDLE values that CreateFileA gives out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "../comm.h"
#include "errors.h"
#include "timeouts.h"

namespace serovix::posix {

// The calls of one direction (receiving or transmitting) running on a port, as PurgeComm's
// abort flags need them: an abort ends the calls running at that moment and none begun later.
struct CallsInFlight {
    std::atomic<uint64_t> epoch{0};  // one more for each abort; a call notes it at its start
    unsigned current = 0;            // calls begun since the last abort
    unsigned aborted = 0;            // calls begun before it that have not ended yet
};

// One open port: its descriptor and what Windows keeps per handle that termios cannot hold.
struct Port {
    int fd = -1;
    // eventfd that every wait on the port also watches, so that CloseHandle and PurgeComm's
    // abort flags can end calls blocked in other threads.
    int wake_fd = -1;
    std::atomic<bool> closing{false};

    std::mutex mutex;           // guards the DCB, and orders the changes of the timeouts
    DCB dcb{};                  // the line state as last set; what termios cannot hold lives here
    PublishedTimeouts timeouts;  // all zero at open
    // The last read that could not wait found nothing: the next one asks how much is buffered
    // first, which costs less than a read that answers EAGAIN.
    std::atomic<bool> found_nothing{false};

    // Guards the two CallsInFlight and the moments when wake_fd is signalled or cleared
    // (see io.h).
    std::mutex calls_mutex;
    std::condition_variable wake_cleared;
    CallsInFlight receiving;
    CallsInFlight transmitting;
};

struct HandleSlot;

// One call's use of an open port. While any use lasts the descriptor stays open, even when
// CloseHandle runs meanwhile; CloseHandle waits for the last use to end before closing it.
class PortUse {
public:
    // Empty, with the thread's last error set to ERROR_INVALID_HANDLE, unless `handle` came from
    // CreateFileA and has not been closed.
    explicit PortUse(HANDLE handle);
    ~PortUse();
    PortUse(const PortUse&) = delete;
    PortUse& operator=(const PortUse&) = delete;

    explicit operator bool() const { return port_ != nullptr; }
    Port& operator*() const { return *port_; }
    Port* operator->() const { return port_; }

private:
    Port* port_;
    HandleSlot* slot_ = nullptr;
};

// Runs `call` with the open port that `handle` names, so that no exception leaves the layer;
// FALSE with ERROR_INVALID_HANDLE when `handle` names no open port.
template <typename Call>
BOOL on_port(HANDLE handle, Call&& call) {
    return guarded(FALSE, [&] {
        PortUse use(handle);
        return use ? call(*use) : FALSE;
    });
}

}  // namespace serovix::posix
