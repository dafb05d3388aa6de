// ReadFile, WriteFile, FlushFileBuffers and PurgeComm, with the Windows timeout rules, driven
// by poll() on the non-blocking descriptor and the port's wake fd.
//
// Calls on one handle are not serialized: a read blocked in one thread never holds up a write
// or a settings call in another.

#include "io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "errors.h"

namespace serovix::posix {

namespace {

// The helpers below run under port.calls_mutex, so that a clear of the wake fd never
// swallows a signal meant to stay.
bool aborts_pending(const Port& port) {
    return port.receiving.aborted + port.transmitting.aborted > 0;
}

CallsInFlight& calls_of(Port& port, Direction direction) {
    return direction == Direction::Receive ? port.receiving : port.transmitting;
}

void signal_wake(const Port& port) {
    const uint64_t one = 1;
    while (::write(port.wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void clear_wake(const Port& port) {
    uint64_t count;
    while (::read(port.wake_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

PendingCall::PendingCall(Port& port, Direction direction)
    : port_(port),
      calls_(calls_of(port, direction)),
      begun_(calls_.epoch.load(std::memory_order_acquire)) {}

void PendingCall::register_to_wait() {
    if (registered_) return;
    std::lock_guard<std::mutex> lock(port_.calls_mutex);
    registered_at_ = calls_.epoch;
    ++calls_.current;
    registered_ = true;
}

PendingCall::~PendingCall() {
    if (!registered_) return;
    std::lock_guard<std::mutex> lock(port_.calls_mutex);
    if (registered_at_ == calls_.epoch) {
        --calls_.current;
        return;
    }
    --calls_.aborted;
    if (aborts_pending(port_) || port_.closing) return;
    clear_wake(port_);
    port_.wake_cleared.notify_all();
}

bool PendingCall::interrupted() const { return port_.closing || calls_.epoch != begun_; }

void PendingCall::await_wake_cleared(const Deadline& deadline) const {
    std::unique_lock<std::mutex> lock(port_.calls_mutex);
    const auto cleared = [&] { return !aborts_pending(port_) || interrupted(); };
    if (deadline.is_never())
        port_.wake_cleared.wait(lock, cleared);
    else
        port_.wake_cleared.wait_until(lock, deadline.when(), cleared);
}

void interrupt_all(Port& port) {
    std::lock_guard<std::mutex> lock(port.calls_mutex);
    port.closing = true;
    signal_wake(port);
    port.wake_cleared.notify_all();
}

void abort_calls(Port& port, Direction direction) {
    std::lock_guard<std::mutex> lock(port.calls_mutex);
    CallsInFlight& calls = calls_of(port, direction);
    // Also ends the calls that have not registered yet: they see the epoch move when they do.
    ++calls.epoch;
    if (calls.current == 0) return;
    const bool already_signalled = aborts_pending(port) || port.closing;
    calls.aborted += calls.current;
    calls.current = 0;
    if (!already_signalled) signal_wake(port);
    port.wake_cleared.notify_all();  // calls waiting for the wake fd to clear may be among them
}

namespace {

// What a wait for the port's descriptor ended with.
enum class Wake { Ready, HungUp, TimedOut, Interrupted, Failed };

struct WaitResult {
    Wake wake;
    int error;  // for Wake::Failed
};

int poll_timeout(const Deadline& deadline) {
    if (deadline.is_never()) return -1;
    // Waits longer than poll's int are made in several polls.
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(deadline.left().count(),
                                                                      INT_MAX));
}

// Waits until the descriptor shows `events` (with 0, only a hang-up), the deadline passes or
// the call is interrupted.
WaitResult wait_for(Port& port, PendingCall& call, short events, const Deadline& deadline) {
    call.register_to_wait();
    for (;;) {
        if (call.interrupted()) return {Wake::Interrupted, 0};
        pollfd fds[] = {{port.fd, events, 0}, {port.wake_fd, POLLIN, 0}};
        if (poll(fds, 2, poll_timeout(deadline)) < 0) {
            if (errno == EINTR) continue;
            return {Wake::Failed, errno};
        }
        if (call.interrupted()) return {Wake::Interrupted, 0};
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return {Wake::HungUp, 0};
        if ((fds[0].revents & events) != 0) return {Wake::Ready, 0};
        if ((fds[1].revents & POLLIN) != 0) call.await_wake_cleared(deadline);
        if (deadline.expired()) return {Wake::TimedOut, 0};
    }
}

// Bytes that moved before the device went away are still delivered; the next call on the
// handle reports the loss.
BOOL device_gone(DWORD done) { return done > 0 ? TRUE : fail(ERROR_DEVICE_NOT_CONNECTED); }

BOOL transfer_failed(int err, DWORD done) {
    return done > 0 ? TRUE : fail_errno(err, ErrnoSite::Transfer);
}

// How a wait that did not find the descriptor ready ends a call that has moved `done` bytes: a
// timeout is a success with them, and so is an abort or a close once any have moved, for they
// are the caller's (taken in, or handed to the device): only a call that moved nothing fails.
BOOL ended_by(const WaitResult& result, DWORD done) {
    switch (result.wake) {
    case Wake::Interrupted:
        return done > 0 ? TRUE : fail(ERROR_OPERATION_ABORTED);
    case Wake::Failed:
        return transfer_failed(result.error, done);
    default:
        return TRUE;
    }
}

// Whether the descriptor reports a hang-up right now.
bool hung_up(int fd) {
    pollfd probe{fd, POLLIN, 0};
    return poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR)) != 0;
}

ssize_t read_some(int fd, unsigned char* data, size_t count) {
    ssize_t got;
    do {
        got = ::read(fd, data, count);
    } while (got < 0 && errno == EINTR);
    return got;
}

ssize_t write_some(int fd, const unsigned char* data, size_t count) {
    ssize_t put;
    do {
        put = ::write(fd, data, count);
    } while (put < 0 && errno == EINTR);
    return put;
}

Deadline deadline_for(const std::optional<uint64_t>& span_ms) {
    if (!span_ms) return Deadline::never();
    return *span_ms == 0 ? Deadline::passed() : Deadline::after(*span_ms);
}

// A call's total timeout, read off the clock only when the call first asks whether it has
// passed: a transfer that completes at once pays for no clock. It then counts from the end of
// the first attempt, a system call later than the call's start, which no millisecond timeout
// can tell.
class TotalDeadline {
public:
    explicit TotalDeadline(const std::optional<uint64_t>& span_ms) : span_ms_(span_ms) {}

    const Deadline& get() {
        if (!deadline_) deadline_ = deadline_for(span_ms_);
        return *deadline_;
    }

private:
    std::optional<uint64_t> span_ms_;
    std::optional<Deadline> deadline_;
};

BOOL receive_waiting(Port& port, const ReadPlan& plan, unsigned char* data, DWORD count,
                    DWORD& done) {
    PendingCall call(port, Direction::Receive);
    TotalDeadline total(plan.total_ms);
    // Only consulted once a byte is in, and restarted at every byte: the bytes buffered at the
    // call count as arrived at its start.
    Deadline gap = deadline_for(plan.interval_ms);
    std::optional<Wake> last;  // how the last wait found the descriptor ready
    for (bool at_call = true;; at_call = false) {
        const ssize_t got = read_some(port.fd, data + done, count - done);
        if (got > 0) {
            done += static_cast<DWORD>(got);
            gap.restart();
            if (done == count || plan.first_byte_ends || (at_call && plan.returns_if_buffered))
                return TRUE;
        } else if (got == 0) {
            // End of file on a terminal: it was hung up.
            if (last || hung_up(port.fd)) return device_gone(done);
        } else if (errno != EAGAIN) {
            return transfer_failed(errno, done);
        } else if (last == Wake::HungUp) {
            return device_gone(done);
        }
        const Deadline& until = done > 0 ? Deadline::earlier(total.get(), gap) : total.get();
        if (until.expired()) return TRUE;
        const WaitResult result = wait_for(port, call, POLLIN, until);
        if (result.wake != Wake::Ready && result.wake != Wake::HungUp)
            return ended_by(result, done);
        last = result.wake;
    }
}

// A read that may not wait, as a program that polls makes it over and over: while nothing comes,
// one FIONREAD a call; while bytes come, one read. A device gone fails FIONREAD with EIO, which
// tells it as the read would.
BOOL receive_at_once(Port& port, const ReadPlan& plan, unsigned char* data, DWORD count,
                     DWORD& done) {
    if (port.found_nothing.load(std::memory_order_relaxed)) {
        int buffered = 0;
        if (ioctl(port.fd, FIONREAD, &buffered) != 0) return fail_errno(errno, ErrnoSite::Transfer);
        if (buffered == 0) return TRUE;
    }
    const BOOL received = receive_waiting(port, plan, data, count, done);
    port.found_nothing.store(received && done == 0, std::memory_order_relaxed);
    return received;
}

BOOL receive(Port& port, const ReadPlan& plan, unsigned char* data, DWORD count, DWORD& done) {
    if (plan.kind == ReadCase::Immediate) return receive_at_once(port, plan, data, count, done);
    return receive_waiting(port, plan, data, count, done);
}

BOOL transmit(Port& port, const WritePlan& plan, const unsigned char* data, DWORD count,
              DWORD& done) {
    PendingCall call(port, Direction::Transmit);
    TotalDeadline total(plan.total_ms);
    std::optional<Wake> last;  // how the last wait found the descriptor ready
    for (;;) {
        const ssize_t put = write_some(port.fd, data + done, count - done);
        if (put > 0) {
            done += static_cast<DWORD>(put);
            if (done == count) return TRUE;
        } else if (put < 0 && errno != EAGAIN) {
            return transfer_failed(errno, done);
        } else if (last == Wake::HungUp) {
            return device_gone(done);
        }
        if (total.get().expired()) return TRUE;
        const WaitResult result = wait_for(port, call, POLLOUT, total.get());
        if (result.wake != Wake::Ready && result.wake != Wake::HungUp)
            return ended_by(result, done);
        last = result.wake;
    }
}

// How long the queued output should take to go out at the port's rate, so that the drain is
// checked again about when it may be done; bounded, so that an odd rate never stalls it long.
uint64_t drain_check_ms(Port& port, int queued) {
    constexpr uint64_t kBitsPerByte = 10;  // start, 8 data bits, stop
    constexpr uint64_t kMsPerSecond = 1000;
    constexpr uint64_t kLongestCheckMs = 100;
    DWORD rate;
    {
        std::lock_guard<std::mutex> lock(port.mutex);
        rate = port.dcb.BaudRate;
    }
    if (rate == 0) return kLongestCheckMs;
    const uint64_t bits = static_cast<uint64_t>(queued) * kBitsPerByte * kMsPerSecond;
    return std::clamp<uint64_t>((bits + rate - 1) / rate, 1, kLongestCheckMs);
}

// Until the output queue is empty. A pty never shows one.
BOOL drain(Port& port) {
    PendingCall call(port, Direction::Transmit);
    for (;;) {
        int queued = 0;
        if (ioctl(port.fd, TIOCOUTQ, &queued) != 0) return fail_errno(errno, ErrnoSite::Transfer);
        if (queued == 0) return TRUE;
        const WaitResult result =
            wait_for(port, call, 0, Deadline::after(drain_check_ms(port, queued)));
        if (result.wake == Wake::HungUp) return fail(ERROR_DEVICE_NOT_CONNECTED);
        if (result.wake != Wake::TimedOut) return ended_by(result, /*done=*/0);
    }
}

BOOL clear_queue(const Port& port, int queue) {
    return tcflush(port.fd, queue) == 0 ? TRUE : fail_errno(errno, ErrnoSite::Transfer);
}

// What ReadFile and WriteFile share around their transfer: the count is 0 before any work and
// after a failure, a request for nothing succeeds at once, and the count pointer is optional.
template <typename Move>
BOOL transfer(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD moved, LPOVERLAPPED overlapped,
              Move move) {
    if (moved != nullptr) *moved = 0;
    return on_port(file, [&](Port& port) {
        if (overlapped != nullptr) return fail(ERROR_INVALID_PARAMETER);  // not supported
        if (count == 0) return TRUE;
        if (buffer == nullptr) return fail(ERROR_INVALID_PARAMETER);
        DWORD done = 0;
        if (!move(port, port.timeouts.read(), done)) return FALSE;
        if (moved != nullptr) *moved = done;
        return TRUE;
    });
}

constexpr DWORD kPurgeFlags = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

}  // namespace

}  // namespace serovix::posix

using serovix::posix::abort_calls;
using serovix::posix::clear_queue;
using serovix::posix::Direction;
using serovix::posix::fail;
using serovix::posix::kPurgeFlags;
using serovix::posix::plan_read;
using serovix::posix::plan_write;
using serovix::posix::Port;
using serovix::posix::on_port;
using serovix::posix::receive;
using serovix::posix::transfer;
using serovix::posix::transmit;

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped) {
    auto* const data = static_cast<unsigned char*>(buffer);
    return transfer(file, buffer, numberOfBytesToRead, numberOfBytesRead, overlapped,
                    [&](Port& port, const COMMTIMEOUTS& timeouts, DWORD& done) {
                        return receive(port, plan_read(timeouts, numberOfBytesToRead), data,
                                       numberOfBytesToRead, done);
                    });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite,
               LPDWORD numberOfBytesWritten, LPOVERLAPPED overlapped) {
    const auto* const data = static_cast<const unsigned char*>(buffer);
    return transfer(file, buffer, numberOfBytesToWrite, numberOfBytesWritten, overlapped,
                    [&](Port& port, const COMMTIMEOUTS& timeouts, DWORD& done) {
                        return transmit(port, plan_write(timeouts, numberOfBytesToWrite), data,
                                        numberOfBytesToWrite, done);
                    });
}

BOOL FlushFileBuffers(HANDLE file) {
    return on_port(file, [&](Port& port) {
        return serovix::posix::drain(port);
    });
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    return on_port(file, [&](Port& port) {
        if (flags == 0 || (flags & ~kPurgeFlags) != 0) return fail(ERROR_INVALID_PARAMETER);
        if ((flags & PURGE_TXABORT) != 0) abort_calls(port, Direction::Transmit);
        if ((flags & PURGE_RXABORT) != 0) abort_calls(port, Direction::Receive);
        if ((flags & PURGE_TXCLEAR) != 0 && !clear_queue(port, TCOFLUSH)) return FALSE;
        if ((flags & PURGE_RXCLEAR) != 0 && !clear_queue(port, TCIFLUSH)) return FALSE;
        return TRUE;
    });
}
