// ReadFile, WriteFile, FlushFileBuffers and PurgeComm on pseudo-terminals: the timeout rules,
// data integrity, full duplex, and ending blocked calls.
//
// Time bounds are generous on purpose: they tell the rules apart without flaking on a loaded
// machine.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <future>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/comm.h"
#include "pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

using Bytes = std::vector<unsigned char>;

// Measured on the steady clock, so a change of the system time during a test cannot disturb it.
// The cast drops the fraction: 149.9 ms counts as 149.
long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// The bytes of `bytes` from index `from` up to `to`.
Bytes slice(const Bytes& bytes, size_t from, size_t to) {
    // Half open: `to` itself is left out, so `from` equal to `to` gives an empty result. Both must
    // lie within the vector, as nothing is checked here.
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Values wrap at 256: from 'a' (97), index 159 gives 0. A shorter pattern is the beginning of a
// longer one with the same first byte, which lets tests compare a partial transfer with a slice or
// a smaller pattern.
Bytes pattern(size_t count, unsigned char first = 'a') {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

// The outcome of one call, error code included, as plain values: a call that ran in another thread
// can then be judged in the test's own.
struct Transfer {
    BOOL ok;
    DWORD error;  // GetLastError after a failure
    Bytes bytes;  // what moved
    long long ms;
};

Transfer read_port(HANDLE port, DWORD count) {
    // A request for 0 bytes still gets a buffer of one, so ReadFile is handed a real address.
    Bytes buffer(count == 0 ? 1 : count);
    // Not a count these reads should give. If ReadFile left it alone, the result would be resized
    // to 77 bytes and fail the comparisons, where a starting 0 would pass for an empty read.
    DWORD got = 77;
    SetLastError(ERROR_SUCCESS);
    const auto start = Clock::now();
    const BOOL ok = ReadFile(port, buffer.data(), count, &got, nullptr);
    const long long ms = ms_since(start);
    buffer.resize(got);
    return {ok, ok ? ERROR_SUCCESS : GetLastError(), buffer, ms};
}

// Returns the leading part of `bytes` that WriteFile reported as written, which can then be
// compared with what the far end received.
Transfer write_port(HANDLE port, const Bytes& bytes) {
    DWORD put = 77;
    SetLastError(ERROR_SUCCESS);
    const auto start = Clock::now();
    const BOOL ok =
        WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    const long long ms = ms_since(start);
    return {ok, ok ? ERROR_SUCCESS : GetLastError(), slice(bytes, 0, put), ms};
}

// CPU time the calling thread has used.
milliseconds thread_cpu_time() {
    // Time spent asleep is not counted on this clock, so a waiting call costs next to nothing and
    // a spinning one about as much as the wall clock shows. Both readings must come from the
    // thread that makes the measured call.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::duration_cast<milliseconds>(std::chrono::seconds(now.tv_sec) +
                                                    std::chrono::nanoseconds(now.tv_nsec));
}

enum class Blocked { Read, Write };

class Io : public testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // port_ before closing it.
    void SetUp() override {
        port_ = open_port_by_name(pty_.port_name());
        ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    }
    // The far end goes first: that ends any call a failed test left blocked, even when
    // CloseHandle cannot.
    void TearDown() override {
        pty_.close_master();
        // A test that closes the port itself sets port_ to INVALID_HANDLE_VALUE, so that the
        // handle is not closed a second time here.
        if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    }

    // The values go in the order read interval, read multiplier, read constant, write multiplier,
    // write constant. A failed assertion leaves only this helper; the test goes on.
    void set_timeouts(COMMTIMEOUTS timeouts) { ASSERT_TRUE(SetCommTimeouts(port_, &timeouts)); }

    // Runs `call` in a thread of its own. The fixture keeps a reference to it, so that a test
    // that fails while the call still blocks does not hang: TearDown ends it.
    template <typename Call>
    auto in_background(Call call) {
        // The launch policy forces a thread at once; a deferred call would start only at get(),
        // and ends_within could not see it finish. The last reference to a future from std::async
        // waits for its thread when destroyed, so without the copy kept below a failing test would
        // hang before TearDown could free the call.
        auto running = std::async(std::launch::async, call).share();
        // The pointer to void lets futures of different result types share one list, and still
        // destroys each as what it is.
        background_.push_back(std::make_shared<decltype(running)>(running));
        return running;
    }

    // A read or write that has to wait: nothing arrives, and the way out is full.
    std::shared_future<Transfer> start_blocked(Blocked blocked) {
        // Must come before the write starts: with room left, 100 bytes would go out and the call
        // would return. A read needs no preparation as long as the test has sent nothing.
        if (blocked == Blocked::Write) pty_.fill_toward_master();
        // `blocked` is captured by value because the thread goes on after this function has
        // returned.
        auto call = in_background([this, blocked] {
            return blocked == Blocked::Read ? read_port(port_, 10)
                                            : write_port(port_, pattern(100));
        });
        // The wait also gives the new thread time to get into the call, so that a later purge or
        // close meets a running one. Not an ASSERT, which cannot be used in a function that
        // returns a value.
        EXPECT_FALSE(ends_within(call, 150ms)) << "the call should block";
        return call;
    }

    // Until the call running in `future` has ended, or at most `patience`.
    template <typename T>
    static bool ends_within(const std::shared_future<T>& future, milliseconds patience) {
        // Returns as soon as the call ends, so a generous patience costs nothing when things go
        // well. A patience of 0 just asks for the present state.
        return future.wait_for(patience) == std::future_status::ready;
    }

    PtyPair pty_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
    std::vector<std::shared_ptr<void>> background_;  // destroyed first, after TearDown
};

// One read and its expected outcome. `expected` counts bytes from the start of the buffered and
// late ones taken together. A `min_ms` above 0 shows that the read really waited, and `max_ms`
// that it stopped when its rule says.
struct ReadRule {
    const char* rule;
    COMMTIMEOUTS timeouts;
    DWORD count;
    size_t buffered;         // bytes waiting at the port when the read starts
    int send_after_ms;       // then these many more arrive this late (-1: none)
    size_t sent;
    size_t expected;
    long long min_ms, max_ms;
};

// Found by GoogleTest when it prints a parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const ReadRule& rule, std::ostream* out) { *out << rule.rule; }

class ReadTimeouts : public Io, public testing::WithParamInterface<ReadRule> {};

TEST_P(ReadTimeouts, ReturnWhatTheRuleSaysWhenItSays) {
    const ReadRule& r = GetParam();
    set_timeouts(r.timeouts);
    // One run of values covers the buffered and the late bytes, so a loss or swap where they meet
    // shows up too.
    const Bytes all = pattern(r.buffered + r.sent);
    pty_.send(slice(all, 0, r.buffered));
    // Without this wait the read could start before the bytes have arrived, and a read that takes
    // only what is buffered would come back empty.
    pty_.await_buffered_at_port(r.buffered);
    // The delay runs from about the start of this thread, a little before the read begins, so the
    // lower time bounds lie below the nominal times.
    std::thread sender([&] {
        if (r.send_after_ms < 0) return;
        std::this_thread::sleep_for(milliseconds(r.send_after_ms));
        pty_.send(slice(all, r.buffered, all.size()));
    });
    const Transfer read = read_port(port_, r.count);
    // Joined before any assertion: a failed ASSERT returns at once, and destroying a thread that
    // is still joinable ends the whole program.
    sender.join();
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.bytes, slice(all, 0, r.expected));
    EXPECT_GE(read.ms, r.min_ms);
    EXPECT_LE(read.ms, r.max_ms);
}

// After the timeouts come count, buffered, delay, sent, expected and the two time bounds. With a
// multiplier of 20 and a count of 10 the total is 200 ms, hence at least 150. With an interval of
// 100, bytes arriving at 300 ms end the read near 400, hence at least 350. An interval of 50 after
// bytes at 100 ms ends it near 150, well before the total of 1000, hence at most 900.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadTimeouts,
    testing::Values(
        ReadRule{"no timeouts wait for the whole count", {0, 0, 0, 0, 0}, 4, 2, 200, 2, 4, 150,
                 1500},
        ReadRule{"buffered only returns at once with nothing", {MAXDWORD, 0, 0, 0, 0}, 10, 0,
                 -1, 0, 0, 0, 500},
        ReadRule{"buffered only returns what waits", {MAXDWORD, 0, 0, 0, 0}, 10, 3, -1, 0, 3, 0,
                 500},
        ReadRule{"max max zero returns at once", {MAXDWORD, MAXDWORD, 0, 0, 0}, 10, 0, -1, 0, 0,
                 0, 500},
        ReadRule{"first byte ends max max c", {MAXDWORD, MAXDWORD, 2000, 0, 0}, 10, 0, 100, 1,
                 1, 50, 1500},
        ReadRule{"max max c returns what waits at once", {MAXDWORD, MAXDWORD, 2000, 0, 0}, 10,
                 2, -1, 0, 2, 0, 500},
        ReadRule{"max max c times out empty", {MAXDWORD, MAXDWORD, 200, 0, 0}, 10, 0, -1, 0, 0,
                 150, 1500},
        ReadRule{"max m c is a pure total once empty", {MAXDWORD, 0, 400, 0, 0}, 10, 0, 50, 2, 2,
                 300, 2000},
        ReadRule{"max m c returns what waits at once", {MAXDWORD, 10, 400, 0, 0}, 10, 3, -1, 0,
                 3, 0, 300},
        ReadRule{"total constant times out empty", {0, 0, 200, 0, 0}, 10, 0, -1, 0, 0, 150,
                 1500},
        ReadRule{"total counts the multiplier", {0, 20, 0, 0, 0}, 10, 0, -1, 0, 0, 150, 1500},
        ReadRule{"total ends early at the whole count", {0, 0, 3000, 0, 0}, 4, 0, 100, 4, 4, 50,
                 1500},
        ReadRule{"total returns what arrived", {0, 0, 400, 0, 0}, 10, 0, 100, 3, 3, 300, 2000},
        ReadRule{"interval waits without limit for the first byte", {100, 0, 0, 0, 0}, 10, 0,
                 300, 3, 3, 350, 1800},
        ReadRule{"interval counts buffered bytes as arrived at the call", {100, 0, 0, 0, 0}, 10,
                 3, -1, 0, 3, 50, 1500},
        ReadRule{"interval ends before the total", {50, 0, 1000, 0, 0}, 10, 0, 100, 2, 2, 100,
                 900}),
    [](const testing::TestParamInfo<ReadRule>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and wants them
        // unique, so two rules must not differ in punctuation alone.
        std::string name = info.param.rule;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(Io, WriteTotalTimeoutCutsAWriteNobodyReads) {
    struct Case {
        const char* rule;
        DWORD multiplier, constant;
        bool fill_first;
        size_t count;
        long long min_ms, max_ms;
    };
    // The first write starts on a free line and is cut at 300 ms with part of its 64 KiB gone. The
    // second has 2 ms for each of 100 bytes, so 200 ms in all. Both count as successes with a
    // short count.
    const Case cases[] = {
        {"constant", 0, 300, false, size_t{64} * 1024, 250, 1500},
        {"multiplier", 2, 0, true, 100, 150, 1500},
    };
    for (const Case& c : cases) {
        set_timeouts({0, 0, 0, c.multiplier, c.constant});
        // 100 bytes would otherwise fit into any free space and return before the timeout matters.
        if (c.fill_first) pty_.fill_toward_master();
        const Transfer write = write_port(port_, pattern(c.count));
        ASSERT_TRUE(write.ok) << c.rule << ": " << write.error;
        EXPECT_LT(write.bytes.size(), c.count) << c.rule;
        EXPECT_GE(write.ms, c.min_ms) << c.rule;
        EXPECT_LE(write.ms, c.max_ms) << c.rule;
    }
    // What was taken reaches the far end in order.
    EXPECT_EQ(pty_.receive(16, 500ms), pattern(16));
}

TEST_F(Io, MegabyteBothWaysAtOnceArrivesByteExact) {
    constexpr size_t kSize = 1 << 20;
    // The fixed seed gives the same bytes in every run, so a failure can be repeated. All byte
    // values can occur, among them control characters that a terminal not in raw mode would alter
    // or act on.
    std::mt19937 random(20240611);
    Bytes out(kSize);
    Bytes in(kSize);
    for (unsigned char& b : out) b = static_cast<unsigned char>(random());
    for (unsigned char& b : in) b = static_cast<unsigned char>(random());

    auto port_writes = in_background([&] { return write_port(port_, out); });
    // The far end needs a thread for each direction: if it sent everything before receiving, both
    // ways could fill up and all sides would wait for each other.
    auto master_reads = in_background([&] { return pty_.receive(kSize); });
    auto master_writes = in_background([&] { pty_.send(in); });
    const Transfer read = read_port(port_, kSize);
    master_writes.get();
    const Transfer write = port_writes.get();

    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_TRUE(write.ok) << write.error;
    EXPECT_EQ(write.bytes.size(), kSize);
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print the contents of both
    // vectors on failure.
    EXPECT_TRUE(read.bytes == in) << "received " << read.bytes.size() << " bytes, not as sent";
    EXPECT_TRUE(master_reads.get() == out) << "the far end did not get what the port sent";
}

TEST_F(Io, BlockedReadDoesNotHoldUpWritesOrSettingsOnTheSameHandle) {
    auto reader = in_background([&] { return read_port(port_, 1); });
    ASSERT_FALSE(ends_within(reader, 150ms)) << "the read should block: nothing was sent";

    const Transfer write = write_port(port_, pattern(100));
    ASSERT_TRUE(write.ok) << write.error;
    EXPECT_EQ(write.bytes.size(), 100u);
    EXPECT_LT(write.ms, 1000);
    EXPECT_EQ(pty_.receive(100), pattern(100));
    COMMTIMEOUTS timeouts{};
    EXPECT_TRUE(GetCommTimeouts(port_, &timeouts));
    EXPECT_TRUE(SetCommTimeouts(port_, &timeouts));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(GetCommState(port_, &dcb));
    // The far end has already received the 100 bytes, so no output is left for the flush to wait
    // for.
    EXPECT_TRUE(FlushFileBuffers(port_));

    // None of the calls above may have ended the read; the single byte sent next completes its
    // count of 1.
    EXPECT_FALSE(ends_within(reader, 0ms));
    pty_.send({0x42});
    ASSERT_TRUE(ends_within(reader, 1000ms));
    const Transfer read = reader.get();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.bytes, Bytes{0x42});
}

struct Interruption {
    const char* what;
    Blocked blocked;
    DWORD purge_flags;  // 0: CloseHandle
};

void PrintTo(const Interruption& interruption, std::ostream* out) { *out << interruption.what; }

class BlockedCalls : public Io, public testing::WithParamInterface<Interruption> {
protected:
    // Ends the blocked call from this thread: a purge, or a close, after which the device must
    // be free at once (the port is opened again).
    void interrupt() {
        const Interruption& i = GetParam();
        if (i.purge_flags != 0) {
            ASSERT_TRUE(PurgeComm(port_, i.purge_flags));
            return;
        }
        // Closing runs in its own thread so that a CloseHandle that waits for the blocked call
        // fails the test after a second instead of hanging it.
        auto closing = in_background([&] { return CloseHandle(port_); });
        ASSERT_TRUE(ends_within(closing, 1000ms)) << "CloseHandle waits for the blocked call";
        // The closing thread reads port_, so it must have finished before port_ is given the new
        // handle. TearDown then closes the new one.
        ASSERT_TRUE(closing.get());
        port_ = open_port_by_name(pty_.port_name());
        EXPECT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    }
};

TEST_P(BlockedCalls, EndPromptlyWithOperationAbortedWhenNothingMoved) {
    auto call = start_blocked(GetParam().blocked);
    // Taken before the interruption, so the final bound covers the purge, or the close and
    // reopening, as well as the end of the call.
    const auto start = Clock::now();
    interrupt();
    ASSERT_TRUE(ends_within(call, 1000ms)) << "still blocked";
    const Transfer ended = call.get();
    EXPECT_FALSE(ended.ok);
    EXPECT_EQ(ended.error, ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(ended.bytes.empty());
    EXPECT_LT(ms_since(start), 1000);
}

// What a call moved before it was ended is its result: the bytes a read took in are delivered,
// and a write reports what went out, so that a caller neither loses nor repeats them.
TEST_P(BlockedCalls, SucceedWithTheBytesThatMovedBeforeTheEnd) {
    // The read asks for twice this, 100 bytes, so the 50 that are sent cannot complete it and it
    // stays blocked with data in hand.
    constexpr size_t kTakenIn = 50;
    // 4 MiB, far more than a pseudo-terminal buffers: the write gets part of it out and then
    // blocks, as nobody reads.
    constexpr size_t kMoreThanTheWayOutHolds = size_t{4} << 20;
    const bool reading = GetParam().blocked == Blocked::Read;
    if (reading) {
        pty_.send(pattern(kTakenIn));
        pty_.await_buffered_at_port(kTakenIn);
    }
    auto call = in_background([&] {
        return reading ? read_port(port_, 2 * kTakenIn)
                       : write_port(port_, pattern(kMoreThanTheWayOutHolds));
    });
    ASSERT_FALSE(ends_within(call, 300ms)) << "the call should block";
    if (reading) {
        // The bytes have left the terminal's queue and exist only inside the running read; if the
        // interruption dropped them, no later read could find them.
        ASSERT_EQ(pty_.buffered_at_port(), 0u) << "the read has not taken the bytes in";
    }
    interrupt();
    ASSERT_TRUE(ends_within(call, 1000ms)) << "still blocked";
    const Transfer ended = call.get();
    EXPECT_TRUE(ended.ok) << ended.error;
    if (reading) {
        EXPECT_EQ(ended.bytes, pattern(kTakenIn));
    } else {
        ASSERT_FALSE(ended.bytes.empty());
        EXPECT_LT(ended.bytes.size(), kMoreThanTheWayOutHolds);
        // Asks for one byte more than was reported, so both a missing byte and a surplus one make
        // the comparison fail.
        EXPECT_TRUE(pty_.receive(ended.bytes.size() + 1, 500ms) == ended.bytes)
            << "the far end did not get exactly the " << ended.bytes.size()
            << " bytes reported written";
    }
}

// Each purge flag here matches the direction of the blocked call. That an abort spares the other
// direction is tested separately below.
INSTANTIATE_TEST_SUITE_P(Interruptions, BlockedCalls,
                         testing::Values(Interruption{"CloseRead", Blocked::Read, 0},
                                         Interruption{"CloseWrite", Blocked::Write, 0},
                                         Interruption{"RxAbortRead", Blocked::Read, PURGE_RXABORT},
                                         Interruption{"TxAbortWrite", Blocked::Write,
                                                      PURGE_TXABORT}),
                         [](const testing::TestParamInfo<Interruption>& info) {
                             return std::string(info.param.what);
                         });

TEST_F(Io, PurgeAbortEndsOnlyTheRunningCallsOfItsDirection) {
    auto writer = start_blocked(Blocked::Write);
    auto reader = start_blocked(Blocked::Read);

    ASSERT_TRUE(PurgeComm(port_, PURGE_RXABORT));
    ASSERT_TRUE(ends_within(reader, 1000ms));
    EXPECT_EQ(reader.get().error, ERROR_OPERATION_ABORTED);
    EXPECT_FALSE(ends_within(writer, 200ms)) << "a receive abort ended a write";

    // A read begun after the abort is not aborted, and does not spin on a leftover wake-up.
    set_timeouts({0, 0, 300, 0, 0});
    const milliseconds cpu_before = thread_cpu_time();
    const Transfer later = read_port(port_, 10);
    const milliseconds cpu = thread_cpu_time() - cpu_before;
    EXPECT_TRUE(later.ok) << later.error;
    EXPECT_TRUE(later.bytes.empty());
    EXPECT_GE(later.ms, 250);
    // The read lasts about 300 ms, so it may use about 150 ms of CPU: far more than waiting needs,
    // and far less than spinning would take.
    EXPECT_LT(cpu.count(), later.ms / 2) << "the read spun instead of waiting";

    ASSERT_TRUE(PurgeComm(port_, PURGE_TXABORT));
    ASSERT_TRUE(ends_within(writer, 1000ms));
    EXPECT_EQ(writer.get().error, ERROR_OPERATION_ABORTED);
}

TEST_F(Io, PurgeRefusesUnknownOrNoFlagsAndRxClearDiscardsInput) {
    // No flag at all, an unknown one alone, and an unknown one beside a valid one: the last shows
    // that the whole request is refused, not just the unknown bit.
    for (const DWORD flags : {DWORD{0}, DWORD{0x10}, DWORD{0x80000000u | PURGE_RXCLEAR}}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(PurgeComm(port_, flags)) << flags;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << flags;
    }
    pty_.send(pattern(10));
    pty_.await_buffered_at_port(10);
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT));
    EXPECT_EQ(pty_.buffered_at_port(), 0u);
    // A read that does not wait shows that the port itself has kept nothing back either;
    // buffered_at_port looks only at the terminal.
    set_timeouts({MAXDWORD, 0, 0, 0, 0});
    const Transfer read = read_port(port_, 10);
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.bytes.empty());
}

TEST_F(Io, TxClearDiscardsOutputTheFarEndHasNotTaken) {
    // Gives the write into the full line an end: after 200 ms it returns with nothing written
    // instead of blocking for good.
    set_timeouts({0, 0, 0, 0, 200});
    pty_.fill_toward_master();
    ASSERT_TRUE(write_port(port_, pattern(100)).bytes.empty()) << "the way out should be full";
    ASSERT_TRUE(PurgeComm(port_, PURGE_TXCLEAR));
    // The same write that found no room before the purge now goes out whole, so the purge must
    // have freed space.
    EXPECT_EQ(write_port(port_, pattern(100)).bytes.size(), 100u) << "nothing was discarded";
}

TEST_F(Io, VanishedFarEndFailsEveryTransferPromptlyAndCloseStillWorks) {
    auto blocked = in_background([&] { return read_port(port_, 10); });
    ASSERT_FALSE(ends_within(blocked, 150ms));
    pty_.close_master();
    ASSERT_TRUE(ends_within(blocked, 1000ms)) << "the blocked read did not notice";
    EXPECT_FALSE(blocked.get().ok);

    // One of each kind of read: without limit, without waiting, up to the first byte, and with a
    // total. Each reaches the device along a different rule, and none may report success with 0
    // bytes.
    for (const COMMTIMEOUTS timeouts :
         {COMMTIMEOUTS{0, 0, 0, 0, 0}, COMMTIMEOUTS{MAXDWORD, 0, 0, 0, 0},
          COMMTIMEOUTS{MAXDWORD, MAXDWORD, 100, 0, 0}, COMMTIMEOUTS{0, 0, 100, 0, 100}}) {
        set_timeouts(timeouts);
        const Transfer read = read_port(port_, 10);
        EXPECT_FALSE(read.ok) << "a vanished device must not look like an empty line";
        EXPECT_EQ(read.error, ERROR_DEVICE_NOT_CONNECTED);
        EXPECT_LT(read.ms, 1000);
        const Transfer write = write_port(port_, pattern(10));
        EXPECT_FALSE(write.ok);
        EXPECT_EQ(write.error, ERROR_DEVICE_NOT_CONNECTED);
        EXPECT_LT(write.ms, 1000);
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PurgeComm(port_, PURGE_RXCLEAR));
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(port_));
    // Keeps TearDown from closing the handle again.
    port_ = INVALID_HANDLE_VALUE;
}

// A program that polls with reads that may not wait: the bytes that come are found however many
// empty reads came first, and so is the device going away.
TEST_F(Io, PollingReadsFindEveryByteAndAVanishedDevice) {
    set_timeouts({MAXDWORD, 0, 0, 0, 0});
    const Bytes sent = pattern(3);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Several empty reads in a row, so that anything the port remembers from an earlier empty
        // one has a chance to hide the bytes that follow.
        for (int empty = 0; empty < 3; ++empty) {
            const Transfer nothing = read_port(port_, 10);
            ASSERT_TRUE(nothing.ok) << nothing.error;
            EXPECT_TRUE(nothing.bytes.empty());
        }
        pty_.send(sent);
        pty_.await_buffered_at_port(sent.size());
        const Transfer some = read_port(port_, 10);
        ASSERT_TRUE(some.ok) << some.error;
        EXPECT_EQ(some.bytes, sent);
    }
    EXPECT_TRUE(read_port(port_, 10).bytes.empty());
    pty_.close_master();
    // The very first read after the far end closes has to fail; an empty success would look like a
    // quiet line to a polling program.
    const Transfer gone = read_port(port_, 10);
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error, ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(Io, ZeroByteRequestsSucceedAtOnceAndCountPointersAreOptional) {
    const Transfer read = read_port(port_, 0);  // no timeouts: any wait would be for ever
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.bytes.empty());
    const Transfer write = write_port(port_, {});
    EXPECT_TRUE(write.ok);

    // "abc" equals pattern(3), which starts at 'a'.
    EXPECT_TRUE(WriteFile(port_, "abc", 3, nullptr, nullptr));
    EXPECT_EQ(pty_.receive(3), pattern(3));
    pty_.send(pattern(2));
    unsigned char two[2] = {};
    // Needs no wait for the bytes to arrive: without timeouts the read stays until both are there.
    EXPECT_TRUE(ReadFile(port_, two, 2, nullptr, nullptr));
    EXPECT_EQ(Bytes(two, two + 2), pattern(2));
}

TEST_F(Io, SuccessLeavesTheLastErrorAlone) {
    // A code that none of the calls below should set, so any call that resets or overwrites the
    // last error is caught by the single check near the end.
    SetLastError(ERROR_BAD_COMMAND);
    COMMTIMEOUTS timeouts{0, 0, 50, 0, 0};
    EXPECT_TRUE(SetCommTimeouts(port_, &timeouts));
    EXPECT_TRUE(GetCommTimeouts(port_, &timeouts));
    unsigned char byte = 0;
    DWORD count = 0;
    EXPECT_TRUE(ReadFile(port_, &byte, 1, &count, nullptr));  // times out: still a success
    EXPECT_TRUE(WriteFile(port_, "x", 1, &count, nullptr));
    EXPECT_TRUE(FlushFileBuffers(port_));
    EXPECT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
    // Opening has to succeed as well, and the fixture's own terminal is already held by port_, so
    // a second one is needed.
    const PtyPair other;
    const HANDLE other_port = open_port_by_name(other.port_name());
    EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
    if (other_port != INVALID_HANDLE_VALUE) CloseHandle(other_port);
}

}  // namespace
