// The port timeouts: the deadlines that the transfer loops wait for, and the plans that turn
// COMMTIMEOUTS and a byte count into those deadlines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "../comm.h"

namespace serovix::posix {

// A point on the monotonic clock that a wait must not pass, or none at all.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    static Deadline never() { return Deadline(Clock::duration::max(), Clock::time_point::max()); }
    // One that has passed already, without reading the clock: a call that may not wait pays
    // for no clock.
    static Deadline passed() {
        return Deadline(Clock::duration::zero(), Clock::time_point::min());
    }
    // `span_ms` from now. Spans longer than any process lives are cut to a century, so that
    // 64-bit totals cannot overflow the clock.
    static Deadline after(uint64_t span_ms);
    // Whichever comes first.
    static const Deadline& earlier(const Deadline& a, const Deadline& b) {
        return b.when_ < a.when_ ? b : a;
    }

    bool is_never() const { return when_ == Clock::time_point::max(); }
    bool expired() const { return when_ == Clock::time_point::min() || Clock::now() >= when_; }
    // Rounded up, so that a wait of this long ends past the deadline; milliseconds::max()
    // for none.
    std::chrono::milliseconds left() const;
    // The same span again, counted from now.
    void restart();
    Clock::time_point when() const { return when_; }

private:
    Deadline(Clock::duration span, Clock::time_point when) : span_(span), when_(when) {}

    Clock::duration span_;
    Clock::time_point when_;
};

// A port's timeouts, which every transfer reads and SetCommTimeouts seldom changes: read
// without a lock, from the set last published. A read that overlapped a change reads again.
class PublishedTimeouts {
public:
    // Publishers take turns (the port's mutex); readers never wait for them.
    void publish(const COMMTIMEOUTS& timeouts);
    COMMTIMEOUTS read() const;

private:
    std::atomic<uint32_t> version_{0};  // odd while a change is being written
    std::atomic<DWORD> read_interval_{0};
    std::atomic<DWORD> read_multiplier_{0};
    std::atomic<DWORD> read_constant_{0};
    std::atomic<DWORD> write_multiplier_{0};
    std::atomic<DWORD> write_constant_{0};
};

// Which row of the read timeout rules a ReadFile falls in.
enum class ReadCase {
    WholeCount,       // no timeouts: only the whole count ends the read
    Immediate,        // MAXDWORD/0/0 and MAXDWORD/MAXDWORD/0: what is buffered, at once
    FirstByte,        // MAXDWORD/MAXDWORD/C: what is buffered at once, else the first byte or C
    BufferedOrTotal,  // MAXDWORD/M/C otherwise: what is buffered at once, else the total alone
    Timed,            // a total timeout, an interval timeout between bytes, or both
};

struct ReadPlan {
    ReadCase kind;
    std::optional<uint64_t> total_ms;  // from the start of the call
    std::optional<DWORD> interval_ms;  // after each byte, once the first has arrived
    bool returns_if_buffered;          // bytes already buffered at the call end it at once
    bool first_byte_ends;              // any byte that arrives ends it
};

struct WritePlan {
    std::optional<uint64_t> total_ms;  // from the start of the call; none: until all is taken
};

ReadPlan plan_read(const COMMTIMEOUTS& timeouts, DWORD count);
WritePlan plan_write(const COMMTIMEOUTS& timeouts, DWORD count);

// SetCommTimeouts refuses MAXDWORD for all three read values, as the classic driver does.
bool settable(const COMMTIMEOUTS& timeouts);

}  // namespace serovix::posix
