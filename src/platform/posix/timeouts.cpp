// The port timeouts: stored per port, read back exactly, and planned into deadlines.

#include "timeouts.h"

#include <mutex>

#include "errors.h"
#include "handles.h"

namespace serovix::posix {

namespace {

using std::chrono::milliseconds;

// In nanoseconds a century is about 3.15e18, roughly a third of the signed 64-bit range, which
// leaves room to add the current clock reading.
constexpr auto kLongestSpan = std::chrono::hours(24 * 365 * 100);

// multiplier x count + constant, which needs 64 bits.
uint64_t total_ms(DWORD multiplier, DWORD constant, DWORD count) {
    // The cast must come before the multiplication, or the product would wrap at 32 bits. The
    // largest result, with all three at 0xFFFFFFFF, is 2^64 - 2^32, so it still fits.
    return static_cast<uint64_t>(multiplier) * count + constant;
}

// With interval 50, multiplier 2, constant 100 and count 10, the plan has a total of 120 ms and an
// interval of 50 ms.
ReadPlan plan_interval_read(const COMMTIMEOUTS& timeouts, DWORD count) {
    const DWORD multiplier = timeouts.ReadTotalTimeoutMultiplier;
    const DWORD constant = timeouts.ReadTotalTimeoutConstant;
    ReadPlan plan{ReadCase::Timed, std::nullopt, std::nullopt, false, false};
    if (multiplier != 0 || constant != 0) plan.total_ms = total_ms(multiplier, constant, count);
    if (timeouts.ReadIntervalTimeout != 0) plan.interval_ms = timeouts.ReadIntervalTimeout;
    // This tests whether a total is present, not its value: multiplier 5 with count 0 gives a
    // total of 0 ms and stays Timed.
    if (!plan.total_ms && !plan.interval_ms) plan.kind = ReadCase::WholeCount;
    return plan;
}

}  // namespace

Deadline Deadline::after(uint64_t span_ms) {
    // The comparison is made in milliseconds, since converting a huge span to clock ticks first
    // could already overflow.
    const auto span = span_ms > static_cast<uint64_t>(milliseconds(kLongestSpan).count())
                          ? Clock::duration(kLongestSpan)
                          : Clock::duration(milliseconds(span_ms));
    return {span, Clock::now() + span};
}

milliseconds Deadline::left() const {
    if (is_never()) return milliseconds::max();
    // Both sentinels are answered before the subtraction below, which would overflow on
    // time_point::min().
    if (when_ == Clock::time_point::min()) return milliseconds::zero();
    const Clock::duration rest = when_ - Clock::now();
    if (rest <= Clock::duration::zero()) return milliseconds::zero();
    // With 0.3 ms left this gives 1 ms; rounding down would give 0 and make a waiting loop spin
    // until the deadline.
    return std::chrono::ceil<milliseconds>(rest);
}

void Deadline::restart() {
    // Never and passed deadlines stay as they are; adding the maximum span to the current time
    // would overflow.
    if (!is_never() && when_ != Clock::time_point::min()) when_ = Clock::now() + span_;
}

// A reader that loads any value of a change also sees the version odd or moved on: each store
// releases what came before it, each load acquires it.
void PublishedTimeouts::publish(const COMMTIMEOUTS& timeouts) {
    // Relaxed is enough because publishers are serialized, so this thread already sees the last
    // version written.
    const uint32_t version = version_.load(std::memory_order_relaxed);
    version_.store(version + 1, std::memory_order_relaxed);
    read_interval_.store(timeouts.ReadIntervalTimeout, std::memory_order_release);
    read_multiplier_.store(timeouts.ReadTotalTimeoutMultiplier, std::memory_order_release);
    read_constant_.store(timeouts.ReadTotalTimeoutConstant, std::memory_order_release);
    write_multiplier_.store(timeouts.WriteTotalTimeoutMultiplier, std::memory_order_release);
    write_constant_.store(timeouts.WriteTotalTimeoutConstant, std::memory_order_release);
    version_.store(version + 2, std::memory_order_release);
}

COMMTIMEOUTS PublishedTimeouts::read() const {
    for (;;) {
        const uint32_t version = version_.load(std::memory_order_acquire);
        const COMMTIMEOUTS timeouts{read_interval_.load(std::memory_order_acquire),
                                    read_multiplier_.load(std::memory_order_acquire),
                                    read_constant_.load(std::memory_order_acquire),
                                    write_multiplier_.load(std::memory_order_acquire),
                                    write_constant_.load(std::memory_order_acquire)};
        // If version was 4 and a publisher has since moved it to 5 or 6, the values may be mixed
        // and are loaded again. The acquire loads above keep this check from moving ahead of them.
        if (version % 2 == 0 && version_.load(std::memory_order_relaxed) == version) return timeouts;
    }
}

ReadPlan plan_read(const COMMTIMEOUTS& timeouts, DWORD count) {
    if (timeouts.ReadIntervalTimeout != MAXDWORD) return plan_interval_read(timeouts, count);
    const DWORD multiplier = timeouts.ReadTotalTimeoutMultiplier;
    const DWORD constant = timeouts.ReadTotalTimeoutConstant;
    // This must precede the FirstByte test, which a MAXDWORD multiplier with constant 0 would also
    // match.
    if (constant == 0 && (multiplier == 0 || multiplier == MAXDWORD))
        return {ReadCase::Immediate, 0, std::nullopt, true, false};
    // Here MAXDWORD is a marker, not a factor, so the total is the constant alone, whatever the
    // count.
    if (multiplier == MAXDWORD) return {ReadCase::FirstByte, constant, std::nullopt, true, true};
    return {ReadCase::BufferedOrTotal, total_ms(multiplier, constant, count), std::nullopt, true,
            false};
}

WritePlan plan_write(const COMMTIMEOUTS& timeouts, DWORD count) {
    const DWORD multiplier = timeouts.WriteTotalTimeoutMultiplier;
    const DWORD constant = timeouts.WriteTotalTimeoutConstant;
    // No total means no limit, unlike a total of 0, which multiplier 3 with count 0 produces.
    if (multiplier == 0 && constant == 0) return {std::nullopt};
    return {total_ms(multiplier, constant, count)};
}

// Just the full triple is refused; a constant below MAXDWORD beside the other two is valid and
// plans as FirstByte.
bool settable(const COMMTIMEOUTS& timeouts) {
    return !(timeouts.ReadIntervalTimeout == MAXDWORD &&
             timeouts.ReadTotalTimeoutMultiplier == MAXDWORD &&
             timeouts.ReadTotalTimeoutConstant == MAXDWORD);
}

}  // namespace serovix::posix

using serovix::posix::fail;
using serovix::posix::on_port;
using serovix::posix::Port;

BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    return on_port(file, [&](Port& port) {
        if (timeouts == nullptr) return fail(ERROR_INVALID_PARAMETER);
        *timeouts = port.timeouts.read();
        return TRUE;
    });
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    return on_port(file, [&](Port& port) {
        if (timeouts == nullptr || !serovix::posix::settable(*timeouts))
            return fail(ERROR_INVALID_PARAMETER);
        // publish reads the version and then writes it back in steps, so two publishers at once
        // could leave it even in mid-change.
        std::lock_guard<std::mutex> lock(port.mutex);
        port.timeouts.publish(*timeouts);
        return TRUE;
    });
}
