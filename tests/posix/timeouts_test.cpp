// The timeout plans, the deadline type, and the timeouts stored per port.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/posix/timeouts.h"
#include "pty_pair.h"

using serovix::posix::Deadline;
using serovix::posix::plan_read;
using serovix::posix::plan_write;
using serovix::posix::ReadCase;
using serovix::posix::ReadPlan;

namespace {

using std::nullopt;
using std::optional;
using namespace std::chrono_literals;

// Held in 64 bits so that kMax * kMax + kMax is worked out without wrapping: it equals 2^64 -
// 2^32, which still fits.
constexpr uint64_t kMax = MAXDWORD;

// An empty total_ms or interval_ms means that no such limit applies, which is not the same as 0, a
// limit that has passed at once.
struct ReadPlanCase {
    const char* rule;
    DWORD interval, multiplier, constant, count;
    ReadCase kind;
    optional<uint64_t> total_ms;
    optional<DWORD> interval_ms;
    bool returns_if_buffered;
    bool first_byte_ends;
};

// gtest finds this by its name and prints the rule in place of the raw bytes of the row.
void PrintTo(const ReadPlanCase& c, std::ostream* out) { *out << c.rule; }

class ReadPlanning : public testing::TestWithParam<ReadPlanCase> {};

TEST_P(ReadPlanning, FollowsTheReadTimeoutRules) {
    const ReadPlanCase& c = GetParam();
    // The values go in the order of the COMMTIMEOUTS fields; the last two are for writes and stay
    // 0.
    const ReadPlan plan = plan_read({c.interval, c.multiplier, c.constant, 0, 0}, c.count);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.total_ms, c.total_ms);
    EXPECT_EQ(plan.interval_ms, c.interval_ms);
    EXPECT_EQ(plan.returns_if_buffered, c.returns_if_buffered);
    EXPECT_EQ(plan.first_byte_ends, c.first_byte_ends);
}

// A total is multiplier * count + constant: 10 * 10 + 100 = 200 for "buffered or total", and 7 * 3
// + 0 = 21 for "buffered or multiplier". With interval and multiplier both MAXDWORD the multiplier
// is not applied: a constant of 2000 gives a total of 2000, and a constant of 0 gives a read of
// buffered bytes only.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadPlanning,
    testing::Values(
        ReadPlanCase{"none", 0, 0, 0, 10, ReadCase::WholeCount, nullopt, nullopt, false, false},
        ReadPlanCase{"buffered only", MAXDWORD, 0, 0, 10, ReadCase::Immediate, 0, nullopt, true,
                     false},
        ReadPlanCase{"MAX/MAX/0 is not the special case", MAXDWORD, MAXDWORD, 0, 10,
                     ReadCase::Immediate, 0, nullopt, true, false},
        ReadPlanCase{"first byte, constant only", MAXDWORD, MAXDWORD, 2000, 10,
                     ReadCase::FirstByte, 2000, nullopt, true, true},
        ReadPlanCase{"buffered or total", MAXDWORD, 10, 100, 10, ReadCase::BufferedOrTotal, 200,
                     nullopt, true, false},
        ReadPlanCase{"buffered or constant", MAXDWORD, 0, 500, 10, ReadCase::BufferedOrTotal,
                     500, nullopt, true, false},
        ReadPlanCase{"buffered or multiplier", MAXDWORD, 7, 0, 3, ReadCase::BufferedOrTotal, 21,
                     nullopt, true, false},
        ReadPlanCase{"total", 0, 10, 100, 10, ReadCase::Timed, 200, nullopt, false, false},
        ReadPlanCase{"total from the multiplier", 0, 100, 0, 3, ReadCase::Timed, 300, nullopt,
                     false, false},
        ReadPlanCase{"interval", 100, 0, 0, 10, ReadCase::Timed, nullopt, 100, false, false},
        ReadPlanCase{"interval and total", 50, 0, 1000, 10, ReadCase::Timed, 1000, 50, false,
                     false},
        ReadPlanCase{"total in 64 bits", 0, MAXDWORD, MAXDWORD, MAXDWORD, ReadCase::Timed,
                     kMax * kMax + kMax, nullopt, false, false}),
    [](const testing::TestParamInfo<ReadPlanCase>& info) {
        std::string name = info.param.rule;
        // Test names may hold only letters, digits and underscores, so "MAX/MAX/0" becomes
        // "MAX_MAX_0". The cast is needed because isalnum is undefined for negative values.
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Only a multiplier and a constant that are both 0 mean no limit. With 2 and 50, a write of 100
// bytes gets 2 * 100 + 50 = 250 ms.
TEST(WritePlanning, TotalIsMultiplierTimesCountPlusConstantOrNone) {
    EXPECT_EQ(plan_write({0, 0, 0, 0, 0}, 100).total_ms, nullopt);
    EXPECT_EQ(plan_write({0, 0, 0, 0, 500}, 100).total_ms, 500u);
    EXPECT_EQ(plan_write({0, 0, 0, 2, 0}, 100).total_ms, 200u);
    EXPECT_EQ(plan_write({0, 0, 0, 2, 50}, 100).total_ms, 250u);
    EXPECT_EQ(plan_write({0, 0, 0, MAXDWORD, MAXDWORD}, MAXDWORD).total_ms, kMax * kMax + kMax);
}

TEST(Deadline, NeverExpiresAndHasNoLimit) {
    const Deadline never = Deadline::never();
    EXPECT_TRUE(never.is_never());
    EXPECT_FALSE(never.expired());
    // The largest value, so that taking the smaller of this and another wait gives the other wait.
    EXPECT_EQ(never.left(), std::chrono::milliseconds::max());
}

TEST(Deadline, CountsDownAndRestartsFromNow) {
    Deadline deadline = Deadline::after(200);
    EXPECT_FALSE(deadline.expired());
    // Some time passes between making the deadline and asking it, so the test checks bounds and
    // not an exact value.
    EXPECT_GT(deadline.left(), 0ms);
    EXPECT_LE(deadline.left(), 200ms);
    std::this_thread::sleep_for(250ms);
    EXPECT_TRUE(deadline.expired());
    // 250 ms have gone by of a span of 200, yet the time left stops at zero and does not turn
    // negative.
    EXPECT_EQ(deadline.left(), 0ms);
    // The deadline keeps its span, so a restart counts the 200 ms again from now.
    deadline.restart();
    EXPECT_FALSE(deadline.expired());
    EXPECT_GT(deadline.left(), 0ms);
}

TEST(Deadline, ZeroHasPassedAtOnceAndHugeSpansDoNotOverflow) {
    EXPECT_TRUE(Deadline::after(0).expired());
    Deadline passed = Deadline::passed();
    passed.restart();
    EXPECT_TRUE(passed.expired()) << "a deadline that has passed stays passed";
    EXPECT_EQ(passed.left(), std::chrono::milliseconds::zero());
    // earlier() returns a reference to one of its arguments, so comparing addresses tells which
    // was picked. The temporary lives until the end of this statement, long enough for that.
    EXPECT_EQ(&Deadline::earlier(Deadline::after(100), passed), &passed);
    // This many milliseconds exceeds what a signed 64-bit count can hold, so a plain conversion
    // would wrap and could give a deadline in the past.
    const Deadline far = Deadline::after(kMax * kMax + kMax);
    EXPECT_FALSE(far.expired());
    EXPECT_GT(far.left(), std::chrono::hours(24 * 365));
}

// Both argument orders are tried, so a version that simply returned its first or its second
// argument would fail.
TEST(Deadline, EarlierPicksTheNearerAndNeverLoses) {
    const Deadline soon = Deadline::after(100);
    const Deadline late = Deadline::after(100000);
    const Deadline never = Deadline::never();
    EXPECT_EQ(&Deadline::earlier(soon, late), &soon);
    EXPECT_EQ(&Deadline::earlier(late, soon), &soon);
    EXPECT_EQ(&Deadline::earlier(never, late), &late);
    EXPECT_EQ(&Deadline::earlier(late, never), &late);
}

class PortTimeouts : public testing::Test {
protected:
    void SetUp() override {
        // The pair is a member and so already exists when its slave is opened by name here.
        port_ = open_port_by_name(pty_.port_name());
        ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void TearDown() override {
        if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    }

    PtyPair pty_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
};

// Compares field by field, so a setting that was stored in the wrong place shows.
bool same(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
    return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
           a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
           a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
           a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
           a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

TEST_F(PortTimeouts, StartAtZeroAndReadBackExactlyAsSet) {
    // Filled with nonzero values first, so that a call that reports success but writes nothing
    // does not pass for zeros.
    COMMTIMEOUTS read{1, 2, 3, 4, 5};
    ASSERT_TRUE(GetCommTimeouts(port_, &read));
    EXPECT_TRUE(same(read, COMMTIMEOUTS{}));
    // Values with a special meaning for reads must come back as given, not in the form of the plan
    // made from them. Each set also has to replace the one before in full.
    for (COMMTIMEOUTS set : {COMMTIMEOUTS{MAXDWORD, 0, 0, 0, 0}, COMMTIMEOUTS{1, 2, 3, 4, 5},
                             COMMTIMEOUTS{MAXDWORD, MAXDWORD, 2000, MAXDWORD, MAXDWORD},
                             COMMTIMEOUTS{0, MAXDWORD, MAXDWORD, 0, 0}}) {
        ASSERT_TRUE(SetCommTimeouts(port_, &set));
        ASSERT_TRUE(GetCommTimeouts(port_, &read));
        EXPECT_TRUE(same(read, set)) << set.ReadIntervalTimeout << "/"
                                     << set.ReadTotalTimeoutConstant;
    }
}

TEST_F(PortTimeouts, AllReadValuesMaxIsRefusedAndChangesNothing) {
    // Five different nonzero values, so that even a partly applied record would show in the
    // comparison below.
    COMMTIMEOUTS kept{7, 8, 9, 10, 11};
    ASSERT_TRUE(SetCommTimeouts(port_, &kept));
    // Only the constant sets this apart from {MAXDWORD, MAXDWORD, 2000, ...}, which the port
    // accepts.
    COMMTIMEOUTS refused{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0};
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetCommTimeouts(port_, &refused));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    COMMTIMEOUTS read{};
    ASSERT_TRUE(GetCommTimeouts(port_, &read));
    EXPECT_TRUE(same(read, kept));
}

TEST_F(PortTimeouts, MissingRecordIsRefused) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetCommTimeouts(port_, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Cleared again, so that the code left by the first call cannot satisfy the second check.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetCommTimeouts(port_, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
