// Opening a port by its name and closing it by its handle.

#include <limits>

#include "natives.h"

namespace {

using fake::Service;
using ::testing::IsEmpty;
using ::testing::SizeIs;

struct PortName {
    const char* name;
    std::u16string javaName;
    std::string bytes;  // what the platform must receive: the name's modified UTF-8
};

const PortName kPortNames[] = {
    {"Plain", u"COM3", "COM3"},
    {"DevicePath", u"\\\\.\\COM12", "\\\\.\\COM12"},
    {"Posix", u"/dev/ttyUSB0", "/dev/ttyUSB0"},
    {"Latin", u"COM\u00e9", "COM\xc3\xa9"},
    {"Euro", u"\u20ac1",
     "\xe2\x82\xac"
     "1"},
    // Outside the basic plane each half of the surrogate pair is coded on its own.
    {"Supplementary", u"\U0001F50C", "\xed\xa0\xbd\xed\xb4\x8c"},
    {"EmbeddedNul", std::u16string(u"A\0B", 3),
     "A\xc0\x80"
     "B"},
};

class OpenByName : public NativesTest, public ::testing::WithParamInterface<PortName> {};

TEST_P(OpenByName, HandsTheNameUnchangedToThePlatformAndReturnsItsHandle) {
    device.openedHandle = handleOf(kPort);
    cacheCode(ERROR_IO_DEVICE);
    SetLastError(ERROR_IO_DEVICE);
    // The JVM's own system calls, here while the name is released, change the thread's code.
    host.overwriteLastErrorOnEveryCall(ERROR_NOT_READY);
    EXPECT_EQ(natives.openSerialPort(host.newString(GetParam().javaName)), kPort);
    const auto opens = device.callsOf(Service::CreateFileA);
    ASSERT_THAT(opens, SizeIs(1));
    EXPECT_EQ(opens[0].name, GetParam().bytes);
    EXPECT_EQ(host.returns(), 1);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

INSTANTIATE_TEST_SUITE_P(Names, OpenByName, ::testing::ValuesIn(kPortNames),
                         [](const auto& info) { return std::string(info.param.name); });

using Open = NativesTest;

TEST_F(Open, FailureLeavesTheCodeReadBeforeTheHostRunsAgain) {
    device.fail(Service::CreateFileA, ERROR_ACCESS_DENIED);
    // The JVM's own system calls, here while the name is released, change the thread's code.
    host.overwriteLastErrorOnEveryCall(ERROR_NOT_READY);
    EXPECT_EQ(natives.openSerialPort(host.newString(u"COM4")), kNoPort);
    EXPECT_EQ(host.returns(), 1);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_ACCESS_DENIED));
}

TEST_F(Open, NullNameFailsWithoutPlatformCallClearsTheCacheAndKeepsTheThreadsCode) {
    cacheCode(ERROR_IO_DEVICE);
    SetLastError(ERROR_NOT_READY);
    EXPECT_EQ(natives.openSerialPort(nullptr), kNoPort);
    EXPECT_THAT(device.calls(), IsEmpty());
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

TEST_F(Open, NameTheHostCannotLendFailsWithItsExceptionPendingAndTheCacheCleared) {
    cacheCode(ERROR_IO_DEVICE);
    host.refuse(fake::Refusable::GetStringUTFChars);
    EXPECT_EQ(natives.openSerialPort(host.newString(u"COM4")), kNoPort);
    EXPECT_EQ(host.takeException(), fake::kOutOfMemoryError);
    EXPECT_THAT(device.calls(), IsEmpty());
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

// Only -1 means "no port"; every other value is the platform's to judge.
class CloseAnyHandle : public NativesTest, public ::testing::WithParamInterface<jlong> {};

TEST_P(CloseAnyHandle, ReachesThePlatformUnchanged) {
    EXPECT_EQ(natives.closePort(GetParam()), JNI_TRUE);
    const auto closes = device.callsOf(Service::CloseHandle);
    ASSERT_THAT(closes, SizeIs(1));
    EXPECT_EQ(closes[0].handle, reinterpret_cast<HANDLE>(static_cast<intptr_t>(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Handles, CloseAnyHandle,
                         ::testing::Values(0, 1, -2, jlong{INTPTR_MIN}, jlong{INTPTR_MAX}));

// Where pointers are 32 bits wide: a long no pointer can hold, not one cut short that might
// name a port (1 and -2 here).
using Close = NativesTest;

TEST_F(Close, LongsNoPointerCanHoldReachThePlatformAsNoHandle) {
    if (sizeof(intptr_t) >= sizeof(jlong)) GTEST_SKIP() << "a pointer here holds every long";
    for (const jlong port : {jlong{INT64_C(0x100000001)}, jlong{-INT64_C(0x100000002)},
                             jlong{INT32_MAX} + 1, jlong{INT32_MIN} - 1,
                             std::numeric_limits<jlong>::min(), std::numeric_limits<jlong>::max()}) {
        SCOPED_TRACE(port);
        device.forgetCalls();
        EXPECT_EQ(natives.closePort(port), JNI_TRUE);
        const auto closes = device.callsOf(Service::CloseHandle);
        ASSERT_THAT(closes, SizeIs(1));
        EXPECT_EQ(closes[0].handle, INVALID_HANDLE_VALUE);
    }
}

}  // namespace
