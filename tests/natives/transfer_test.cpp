// Block transfers between Java byte arrays and the port: the argument checks, exactly the bytes
// of the range crossing, once per call.

#include <atomic>
#include <chrono>
#include <limits>
#include <new>
#include <thread>
#include <tuple>

#include "natives.h"

namespace {

// A heap with nothing to give, for the transfers that need more than the stack holds.
std::atomic<bool> heapExhausted{false};

// Switches the simulated shortage on for the lifetime of the object, and the destructor ends it
// however the scope is left. Copying is deleted because the death of a copy would end the shortage
// while the original still stood.
class ExhaustedHeap {
public:
    ExhaustedHeap() { heapExhausted = true; }
    ~ExhaustedHeap() { heapExhausted = false; }
    ExhaustedHeap(const ExhaustedHeap&) = delete;
    ExhaustedHeap& operator=(const ExhaustedHeap&) = delete;
};

}  // namespace

// Replaces the non-throwing array new for the whole program. With the flag set it returns null, as
// an exhausted heap would; otherwise it uses the ordinary form and turns bad_alloc into null,
// since an exception leaving a noexcept function ends the program. A replacement has to stand at
// global scope, so the unnamed namespace is closed around it. Ordinary new[] does not look at the
// flag.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (heapExhausted) return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The counterpart of the replacement above. That memory came from the ordinary operator new[], so
// it goes back through the ordinary operator delete[].
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    ::operator delete[](memory);
}

namespace {

using fake::Region;
using fake::Service;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The two earlier codes differ from each other, so a check can tell the cached code from the
// thread's own.
constexpr DWORD kEarlierFailure = ERROR_IO_DEVICE;
constexpr DWORD kEarlierThreadFailure = ERROR_NOT_READY;
constexpr jint kIntMax = std::numeric_limits<jint>::max();
// Large enough that a transfer needs the heap, which the test with the exhausted heap depends on.
constexpr jint kMebibyte = 1 << 20;

// Bytes that differ from their neighbours and from what the device delivers, so that a byte
// out of place shows.
std::vector<jbyte> pattern(std::size_t count, unsigned seed = 0x40) {
    std::vector<jbyte> bytes(count);
    // The cast keeps the low eight bits. Seed 0x40 gives 0x40, 0x47, 0x4e and so on; as 7 is odd,
    // values repeat only after 256 elements. Seeds 0x40 and 0 differ at every index.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<jbyte>(seed + 7 * i);
    return bytes;
}

// Each element is converted modulo 256, so a jbyte of -1 becomes 0xff, the form in which the
// device records and delivers data.
std::vector<BYTE> unsignedBytes(const std::vector<jbyte>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Both natives share one signature, so a member pointer lets the same rows run against writing and
// reading.
struct Transfer {
    const char* name;
    jint (Natives::*call)(jlong, jbyteArray, jint, jint);
};

const Transfer kTransfers[] = {{"writeSerial", &Natives::writeSerial},
                               {"readSerial", &Natives::readSerial}};

// Negative, so it cannot be mistaken for a real array length; 0 is taken by the empty array.
constexpr int kNullArray = -1;
// A port already closed: only the argument checks stand between it and the platform.
constexpr jlong kClosedPort = 0x2a8;

struct ArgumentCase {
    const char* name;
    jlong port;
    int arrayLength;  // kNullArray for none
    jint offset;
    jint length;
    jint result;
};

// In the order the checks are made: each row passes the checks before the one that decides it.
const ArgumentCase kArgumentCases[] = {
    {"NoPort", -1, 10, 0, 5, -1},
    {"NoPortBeforeLengthZero", -1, 10, 0, 0, -1},
    {"LengthZeroOnAClosedPortWithANegativeOffset", kClosedPort, 10, -5, 0, 0},
    {"NegativeLength", kClosedPort, 10, 0, -1, 0},
    {"NullArrayWithANegativeOffset", kClosedPort, kNullArray, -1, 5, 0},
    {"NegativeOffset", kClosedPort, 10, -1, 5, -1},
    {"NegativeOffsetBeforeTheEmptyArray", kClosedPort, 0, -1, 5, -1},
    {"EmptyArray", kClosedPort, 0, 0, 5, 0},
    {"EmptyArrayBeforeTheRange", kClosedPort, 0, 3, 5, 0},
    {"OneByteTooMany", kClosedPort, 10, 0, 11, -1},
    {"RangePastTheEnd", kClosedPort, 10, 6, 5, -1},
    {"OffsetAtTheEnd", kClosedPort, 10, 10, 1, -1},
    {"OffsetPlusLengthOverflows", kClosedPort, 10, kIntMax, 1, -1},
    {"LengthPlusOffsetOverflows", kClosedPort, 10, 1, kIntMax, -1},
};

class ArgumentCheck : public NativesTest,
                      public ::testing::WithParamInterface<std::tuple<Transfer, ArgumentCase>> {};

// Besides the result, this proves that a call decided by its arguments leaves no trace: no
// platform call, no loan or region copy, an unchanged array, and both error codes as they were.
TEST_P(ArgumentCheck, DecidesWithoutPlatformCallOrArrayAccessAndKeepsBothCodes) {
    const auto& [transfer, c] = GetParam();
    // The marker for a null array is -1 and would turn into a huge size_t if it reached pattern,
    // so it is replaced by 0.
    const std::vector<jbyte> before = pattern(c.arrayLength == kNullArray ? 0 : c.arrayLength);
    jbyteArray array = c.arrayLength == kNullArray ? nullptr : host.newByteArray(before);
    // Bytes are waiting, so a read that wrongly went ahead would have something to store.
    device.deliver(unsignedBytes(pattern(before.size(), 0)));
    cacheCode(kEarlierFailure);
    SetLastError(kEarlierThreadFailure);
    // The inner parentheses are needed because a function call binds tighter than the
    // member-pointer operator.
    EXPECT_EQ((natives.*transfer.call)(c.port, array, c.offset, c.length), c.result);
    // Checked first, before the later checks can run anything that changes the thread's code.
    EXPECT_EQ(GetLastError(), kEarlierThreadFailure);
    EXPECT_THAT(device.calls(), IsEmpty());
    EXPECT_EQ(host.loans(), 0);
    EXPECT_THAT(host.regionsRead(), IsEmpty());
    EXPECT_THAT(host.regionsWritten(), IsEmpty());
    if (array != nullptr) {
        EXPECT_EQ(host.elements(array), before);
    }
    EXPECT_EQ(cachedCode(), static_cast<jint>(kEarlierFailure));
}

INSTANTIATE_TEST_SUITE_P(Checks, ArgumentCheck,
                         ::testing::Combine(::testing::ValuesIn(kTransfers),
                                            ::testing::ValuesIn(kArgumentCases)),
                         [](const auto& info) {
                             // Joins both names, as in readSerial_EmptyArray, because each row
                             // runs once per native and test names must be unique.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

struct RangeCase {
    const char* name;
    jint offset;
    jint length;
};

constexpr std::size_t kArrayLength = 10;

const RangeCase kWriteRanges[] = {
    {"Middle", 3, 4},
    {"UpToTheEnd", 5, 5},
    {"WholeArray", 0, 10},
};

class WriteRange : public NativesTest, public ::testing::WithParamInterface<RangeCase> {};

// For Middle, offset 3 and length 4, the elements 3 to 6 must go out and nothing else.
TEST_P(WriteRange, SendsOnlyItsRangeInOnePlatformCall) {
    const RangeCase& r = GetParam();
    const std::vector<jbyte> data = pattern(kArrayLength);
    jbyteArray array = host.newByteArray(data);
    EXPECT_EQ(natives.writeSerial(kPort, array, r.offset, r.length), r.length);
    const auto calls = device.calls();
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_EQ(calls[0].service, Service::WriteFile);
    EXPECT_EQ(calls[0].data,
              unsignedBytes({data.begin() + r.offset, data.begin() + r.offset + r.length}));
    // The native must copy just its range out of the array, once, and may not borrow the elements.
    EXPECT_THAT(host.regionsRead(), ElementsAre(Region{r.offset, r.length}));
    EXPECT_EQ(host.loans(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ranges, WriteRange, ::testing::ValuesIn(kWriteRanges),
                         [](const auto& info) { return std::string(info.param.name); });

using Transfers = NativesTest;

// Of 100 bytes the device takes 40. The native reports 40 and does not try again for the other 60,
// and the short count is cached as a success.
TEST_F(Transfers, WriteCutShortByTheTimeoutsReturnsTheCountWritten) {
    constexpr jint kAsked = 100;
    constexpr DWORD kWritten = 40;
    device.acceptAtMost(kWritten);
    EXPECT_EQ(natives.writeSerial(kPort, host.newByteArray(pattern(kAsked)), 0, kAsked),
              static_cast<jint>(kWritten));
    const auto calls = device.calls();
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_EQ(calls[0].service, Service::WriteFile);
    // The recorded value is the count asked for, not the count written.
    EXPECT_EQ(calls[0].value, static_cast<DWORD>(kAsked));
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

struct ReadCase {
    const char* name;
    std::size_t delivered;  // bytes waiting at the port
    bool fails;
    jint result;
};

// Offset 2 and length 6 cover the elements 2 to 7 of ten, which leaves untouched elements on both
// sides to compare.
constexpr jint kReadOffset = 2;
constexpr jint kReadLength = 6;

// TimedOutWithNothing and Failed both return 0; only the cached code tells them apart.
const ReadCase kReads[] = {
    {"Short", 3, false, 3},
    {"Full", 6, false, 6},
    {"MoreWaitingThanAsked", 8, false, 6},
    {"TimedOutWithNothing", 0, false, 0},
    {"Failed", 6, true, 0},
};

class ReadRange : public NativesTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRange, StoresOnlyTheBytesReadInOnePlatformCall) {
    const ReadCase& r = GetParam();
    const std::vector<jbyte> before = pattern(kArrayLength);
    const std::vector<jbyte> arriving = pattern(r.delivered, 0);
    jbyteArray array = host.newByteArray(before);
    device.deliver(unsignedBytes(arriving));
    // The failing case still has six bytes waiting, so the unchanged array is not merely due to an
    // empty port.
    if (r.fails) device.fail(Service::ReadFile, ERROR_GEN_FAILURE);
    EXPECT_EQ(natives.readSerial(kPort, array, kReadOffset, kReadLength), r.result);

    std::vector<jbyte> expected = before;
    // Copies as many bytes as the result says, not as many as were delivered. With 8 waiting and 6
    // asked for, 6 are expected; Short changes elements 2 to 4 and leaves 5 to 7 of its range
    // alone.
    std::copy_n(arriving.begin(), r.result, expected.begin() + kReadOffset);
    EXPECT_EQ(host.elements(array), expected);
    const auto calls = device.calls();
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_EQ(calls[0].service, Service::ReadFile);
    EXPECT_EQ(calls[0].value, static_cast<DWORD>(kReadLength));
    EXPECT_EQ(host.loans(), 0);
    EXPECT_EQ(cachedCode(), static_cast<jint>(r.fails ? ERROR_GEN_FAILURE : ERROR_SUCCESS));
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadRange, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards against a native that copies the range out before the blocking read and writes all of it
// back afterwards, which would undo what another thread stored meanwhile. Four bytes arrive for
// elements 4 to 7, and the edits go to elements 0, 11 and 15.
TEST_F(Transfers, BlockedReadKeepsWhatAnotherThreadWritesOutsideTheBytesRead) {
    constexpr std::size_t kLength = 16;
    constexpr jint kOffset = 4;
    constexpr jint kAsked = 8;
    const std::vector<jbyte> arriving = {1, 2, 3, 4};
    jbyteArray array = host.newByteArray(pattern(kLength));
    device.deliver(unsignedBytes(arriving));
    // Has to come before the thread starts, or the read could finish before the edits are made.
    device.holdReads();

    jint result = 0;
    std::thread reader([&] { result = natives.readSerial(kPort, array, kOffset, kAsked); });
    // The wait is bounded, and its outcome is only kept here. Asserting now could leave the test
    // with the thread still joinable, and destroying such a std::thread ends the program.
    const bool held = device.waitUntilReadHeld(std::chrono::seconds(30));
    // Another Java thread writes before, inside but beyond the bytes to come, and after the range.
    std::vector<jbyte>& elements = host.elements(array);
    elements[0] = 0x11;
    elements[kOffset + kAsked - 1] = 0x22;
    elements[kLength - 1] = 0x33;
    // Copied after the edits and before the read is released, so it holds the edits but none of
    // the arriving bytes.
    std::vector<jbyte> expected = elements;
    std::copy(arriving.begin(), arriving.end(), expected.begin() + kOffset);
    device.releaseReads();
    // Only after the join may this thread look at result and at the array again without racing the
    // reader.
    reader.join();

    ASSERT_TRUE(held) << "readSerial never reached the platform";
    EXPECT_EQ(result, static_cast<jint>(arriving.size()));
    EXPECT_EQ(host.elements(array), expected);
}

TEST_F(Transfers, MebibyteWriteGoesOutInOneCall) {
    const std::vector<jbyte> data = pattern(kMebibyte);
    EXPECT_EQ(natives.writeSerial(kPort, host.newByteArray(data), 0, kMebibyte), kMebibyte);
    const auto calls = device.calls();
    ASSERT_THAT(calls, SizeIs(1));
    // Compares with == inside EXPECT_TRUE, so a mismatch prints the short text instead of vector
    // contents.
    EXPECT_TRUE(calls[0].data == unsignedBytes(data)) << "the bytes written differ";
}

TEST_F(Transfers, MebibyteReadComesInInOneCall) {
    const std::vector<jbyte> arriving = pattern(kMebibyte);
    jbyteArray array = host.newByteArray(std::vector<jbyte>(kMebibyte));
    device.deliver(unsignedBytes(arriving));
    EXPECT_EQ(natives.readSerial(kPort, array, 0, kMebibyte), kMebibyte);
    EXPECT_THAT(device.calls(), SizeIs(1));
    EXPECT_TRUE(host.elements(array) == arriving) << "the bytes stored differ";
}

class LargeTransfer : public NativesTest, public ::testing::WithParamInterface<Transfer> {};

// The transfer must give up before it touches the port or the array, and must report the shortage
// both as the thread's code and in the cache.
TEST_P(LargeTransfer, WithoutHeapFailsWithNotEnoughMemoryAndNoPlatformCall) {
    const std::vector<jbyte> before = pattern(kMebibyte);
    jbyteArray array = host.newByteArray(before);
    device.deliver(unsignedBytes(pattern(kMebibyte, 0)));
    jint result = 0;
    {
        // The inner block limits the shortage to the call itself, so the checks below run with the
        // heap restored.
        const ExhaustedHeap exhausted;
        result = (natives.*GetParam().call)(kPort, array, 0, kMebibyte);
    }
    EXPECT_EQ(result, -1);
    EXPECT_THAT(device.calls(), IsEmpty());
    EXPECT_TRUE(host.elements(array) == before) << "the array changed";
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_NOT_ENOUGH_MEMORY));
}

INSTANTIATE_TEST_SUITE_P(Transfers, LargeTransfer, ::testing::ValuesIn(kTransfers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
