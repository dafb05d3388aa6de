// Timeout planning: any COMMTIMEOUTS and byte count make a plan whose waits neither overflow nor
// go negative, and whose deadlines come after the call, within the longest span a wait may take.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/timeouts.h"

using serovix::posix::Deadline;
using serovix::posix::plan_read;
using serovix::posix::plan_write;
using serovix::posix::ReadCase;
using serovix::posix::ReadPlan;
using serovix::posix::settable;
using serovix::posix::WritePlan;

namespace {

// Ends the process with abort instead of returning a result, since libFuzzer takes an abort as a
// crash and keeps the input that led to it. The text on stderr names the broken rule.
void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "timeouts: %s\n", what);
    std::abort();
}

// The largest total a plan can hold: MAXDWORD x MAXDWORD + MAXDWORD, which fits 64 bits.
constexpr uint64_t kLargestTotal = uint64_t{MAXDWORD} * MAXDWORD + MAXDWORD;
// Counted in years of 365 days without leap days: 876000 hours. The checks below use it as the
// longest span a deadline may lie ahead.
constexpr auto kCentury = std::chrono::hours(24 * 365 * 100);

// Reads the clock before making the deadline, so that the deadline can be held to a window: not
// before that reading, and not more than a century after it.
void check_deadline(uint64_t span_ms) {
    const auto before = Deadline::Clock::now();
    const Deadline deadline = Deadline::after(span_ms);
    require(!deadline.is_never(), "a finite span gives no deadline");
    require(deadline.when() >= before, "a deadline lies before the call");
    // The extra second leaves room for the time that passes between reading before and making the
    // deadline.
    require(deadline.when() - before <= kCentury + std::chrono::seconds(1),
            "a deadline lies past the longest span");
    const auto left = deadline.left();
    // Must come before the cast below, which would turn a negative count into a huge unsigned one.
    require(left.count() >= 0, "a wait is negative");
    // The 1 ms leaves room for rounding. Adding it cannot wrap: the largest total is 2^64 - 2^32.
    require(static_cast<uint64_t>(left.count()) <= span_ms + 1 ||
                left <= std::chrono::duration_cast<std::chrono::milliseconds>(kCentury),
            "a wait is longer than its span");
}

void check_read(const COMMTIMEOUTS& timeouts, DWORD count) {
    const ReadPlan plan = plan_read(timeouts, count);
    if (plan.total_ms) {
        require(*plan.total_ms <= kLargestTotal, "a read total overflowed");
        check_deadline(*plan.total_ms);
    }
    if (plan.interval_ms) {
        // In COMMTIMEOUTS an interval of 0 means no interval timeout and MAXDWORD marks the
        // special cases, so neither may turn up as a length of time.
        require(*plan.interval_ms != 0 && *plan.interval_ms != MAXDWORD,
                "an interval of 0 or MAXDWORD is waited for");
        check_deadline(*plan.interval_ms);
    }
    require(plan.kind != ReadCase::WholeCount || (!plan.total_ms && !plan.interval_ms),
            "a read without timeouts has a deadline");
    // The total must be present and 0; a missing total would mean waiting without end.
    require(plan.kind != ReadCase::Immediate || (plan.total_ms == 0 && plan.returns_if_buffered),
            "an immediate read waits");
    require(!plan.first_byte_ends || plan.kind == ReadCase::FirstByte,
            "the first byte ends a read outside the special case");
    // An interval of MAXDWORD is left out because with 0/0 it asks for an immediate read, whose
    // plan does hold a total, of 0.
    if (timeouts.ReadIntervalTimeout != MAXDWORD && timeouts.ReadTotalTimeoutMultiplier == 0 &&
        timeouts.ReadTotalTimeoutConstant == 0)
        require(!plan.total_ms, "a read without a total timeout has one");
}

void check_write(const COMMTIMEOUTS& timeouts, DWORD count) {
    const WritePlan plan = plan_write(timeouts, count);
    const bool none = timeouts.WriteTotalTimeoutMultiplier == 0 &&
                      timeouts.WriteTotalTimeoutConstant == 0;
    // Comparing the two bools checks both directions: no total for 0/0, and a total for everything
    // else.
    require(none == !plan.total_ms, "a write's total timeout is there exactly when not 0/0");
    if (!plan.total_ms) return;
    // Widened before multiplying: in 32 bits a multiplier of 2 and a count of 0x80000000 would
    // give 0.
    const uint64_t expected =
        uint64_t{timeouts.WriteTotalTimeoutMultiplier} * count + timeouts.WriteTotalTimeoutConstant;
    require(*plan.total_ms == expected, "a write's total is not multiplier x count + constant");
    check_deadline(*plan.total_ms);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // When the input runs out the provider hands back the lowest value of the range, so the
    // remaining fields and the count become 0 and even an empty input makes a full check.
    FuzzedDataProvider input(data, size);
    COMMTIMEOUTS timeouts{};
    for (DWORD* field : {&timeouts.ReadIntervalTimeout, &timeouts.ReadTotalTimeoutMultiplier,
                         &timeouts.ReadTotalTimeoutConstant, &timeouts.WriteTotalTimeoutMultiplier,
                         &timeouts.WriteTotalTimeoutConstant}) {
        // Mostly the values the rules single out, so that every row is reached.
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: *field = 0; break;
        case 1: *field = MAXDWORD; break;
        default: *field = input.ConsumeIntegral<DWORD>(); break;
        }
    }
    const auto count = input.ConsumeIntegral<DWORD>();
    const bool all_max = timeouts.ReadIntervalTimeout == MAXDWORD &&
                         timeouts.ReadTotalTimeoutMultiplier == MAXDWORD &&
                         timeouts.ReadTotalTimeoutConstant == MAXDWORD;
    // Checked in both directions. The plans below are made for the refused set too, so they must
    // hold without settable having been asked.
    require(settable(timeouts) == !all_max, "settable refuses other than MAXDWORD x 3");
    check_read(timeouts, count);
    check_write(timeouts, count);
    return 0;
}
