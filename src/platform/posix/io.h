// Ending calls blocked on a port from other threads: CloseHandle and PurgeComm's abort flags.
//
// Every wait polls the port's wake_fd besides its descriptor. The wake fd is signalled while
// the port is closing, or while some aborted call has not yet ended; the last aborted call to
// end clears it again, so later calls do not find it signalled and spin.
#pragma once

#include "handles.h"
#include "timeouts.h"

namespace serovix::posix {

enum class Direction { Receive, Transmit };

// A call that may block on a port. It notes the aborts at its start but registers only before
// its first wait, so that a call that never waits takes no lock; an abort that came in between
// still ends it, when it registers.
class PendingCall {
public:
    PendingCall(Port& port, Direction direction);
    ~PendingCall();
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    // Counts the call among those that an abort must wake; once.
    void register_to_wait();
    // The port is closing, or the call's direction was aborted since the call began.
    bool interrupted() const;
    // After a wake-up meant for other calls: waits until the wake fd is cleared again, this
    // call is interrupted after all, or `deadline` passes, so that the next poll does not
    // return at once.
    void await_wake_cleared(const Deadline& deadline) const;

private:
    Port& port_;
    CallsInFlight& calls_;
    const uint64_t begun_;       // the epoch when the call began
    uint64_t registered_at_ = 0;  // the epoch when it registered
    bool registered_ = false;
};

// Marks the port closing and wakes every call blocked on it, for good.
void interrupt_all(Port& port);

// Ends the calls of `direction` running on the port now; calls begun later are not affected.
void abort_calls(Port& port, Direction direction);

}  // namespace serovix::posix
