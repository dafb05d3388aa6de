// What every native that takes a port shares: the handle -1 refused before anything else with
// both codes left alone, the success value with the cache and the thread's code cleared, the
// failure value with the failing call's code cached and left as the thread's; and getLastError,
// through which Java reads them.

#include <functional>
#include <thread>

#include "natives.h"

namespace {

using fake::Service;
using ::testing::IsEmpty;

// One native with one way for it to fail. Results of different Java types are brought to int64_t,
// so that the same three tests can run over every row.
struct FrameCase {
    const char* name;
    Service failing;  // the platform call that fails in the failure case
    // Sets the device up so that the call can succeed. It runs before the failure and no-port
    // tests too, so only the injected failure or the handle makes the difference.
    std::function<void(fake::Device&)> prepare;
    std::function<int64_t(Natives&, fake::Host&, jlong port)> call;
    int64_t success;
    int64_t failure;
    // Kept apart from failure because the two can differ: readSerial gives 0 when the platform
    // call fails but -1 when there is no port.
    int64_t noPort;
};

constexpr DWORD kModemLines = MS_CTS_ON | MS_RLSD_ON;
constexpr BYTE kReceived = 0x5A;
constexpr jint kTransferLength = 8;

void nothingToPrepare(fake::Device&) {}

// Arrays are compared only by whether one was made; their contents are not looked at here.
int64_t madeArray(jintArray array) { return array != nullptr ? 1 : 0; }

// A new array for each call, filled with zeros and as long as the whole transfer.
jbyteArray transferArray(fake::Host& host) {
    return host.newByteArray(std::vector<jbyte>(kTransferLength));
}

// setSerialParams has two rows because it reads the line state and then writes it, and either step
// can fail. Its last argument, 0, switches handshaking off, which forces a write even with the
// other settings at -1. With a 1 there, nothing would change, SetCommState would not be called and
// the writing row could not fail.
const FrameCase kFrameCases[] = {
    {"closePort", Service::CloseHandle, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return n.closePort(port); }, 1, 0, 0},
    {"setSerialParamsReading", Service::GetCommState, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return n.setSerialParams(port, -1, -1, -1, -1, 0); },
     1, 0, 0},
    {"setSerialParamsWriting", Service::SetCommState, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return n.setSerialParams(port, -1, -1, -1, -1, 0); },
     1, 0, 0},
    {"getSerialParams", Service::GetCommState, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return madeArray(n.getSerialParams(port)); }, 1, 0,
     0},
    {"setSerialTimeouts", Service::SetCommTimeouts, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return n.setSerialTimeouts(port, -1, 0, 0, 0, 0); },
     1, 0, 0},
    {"getSerialTimeouts", Service::GetCommTimeouts, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return madeArray(n.getSerialTimeouts(port)); }, 1, 0,
     0},
    {"setDtrRts", Service::EscapeCommFunction, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return n.setDtrRts(port, JNI_TRUE, JNI_TRUE); }, 1,
     0, 0},
    {"escapeComm", Service::EscapeCommFunction, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return n.escapeComm(port, SETBREAK); }, 1, 0, 0},
    {"getSerialModemStatus", Service::GetCommModemStatus,
     [](fake::Device& d) { d.modemStatus = kModemLines; },
     [](Natives& n, fake::Host&, jlong port) { return n.getSerialModemStatus(port); }, kModemLines,
     -1, -1},
    {"writeSerial", Service::WriteFile, nothingToPrepare,
     [](Natives& n, fake::Host& h, jlong port) {
         return n.writeSerial(port, transferArray(h), 0, kTransferLength);
     },
     kTransferLength, -1, -1},
    {"readSerial", Service::ReadFile,
     [](fake::Device& d) {
         // Fewer bytes than the 8 asked for, so the success value of 3 shows that the native
         // returns the count received and not the length requested.
         d.deliver({1, 2, 3});
     },
     [](Natives& n, fake::Host& h, jlong port) {
         return n.readSerial(port, transferArray(h), 0, kTransferLength);
     },
     3, 0, -1},
    {"putSerial", Service::WriteFile, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return n.putSerial(port, 'A'); }, 1, -1, -1},
    {"getSerial", Service::ReadFile, [](fake::Device& d) { d.deliver({kReceived}); },
     [](Natives& n, fake::Host&, jlong port) { return n.getSerial(port); }, kReceived, -1, -1},
    {"flushSerial", Service::FlushFileBuffers, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return n.flushSerial(port); }, 1, 0, 0},
    {"purgeSerialPort", Service::PurgeComm, nothingToPrepare,
     [](Natives& n, fake::Host&, jlong port) { return n.purgeSerialPort(port, PURGE_RXCLEAR); }, 1,
     0, 0},
};

// Codes that stand for "whatever was there before": a native that reports one of them read the
// wrong code or kept the wrong one.
constexpr DWORD kEarlierFailure = ERROR_IO_DEVICE;
// Set as the thread's code before a call. All four codes in this group differ, so a wrong value in
// a failed check tells which place it came from.
constexpr DWORD kStaleLiveCode = ERROR_NOT_READY;
constexpr DWORD kPlatformFailure = ERROR_GEN_FAILURE;
// What the JVM's own system calls leave as the thread's code, during any JNI call.
constexpr DWORD kHostsCode = ERROR_BAD_COMMAND;

// Runs each row through three situations: no port, success and failure.
class Frame : public NativesTest, public ::testing::WithParamInterface<FrameCase> {
protected:
    int64_t call(jlong port) { return GetParam().call(natives, host, port); }
};

// Both codes are set beforehand, so a native that clears or replaces either of them on this path
// is caught. The device must see no call at all, since the handle is refused before it is used.
TEST_P(Frame, RefusesNoPortWithoutPlatformCallAndKeepsBothCodes) {
    GetParam().prepare(device);
    cacheCode(kEarlierFailure);
    SetLastError(kStaleLiveCode);
    EXPECT_EQ(call(kNoPort), GetParam().noPort);
    EXPECT_THAT(device.calls(), IsEmpty());
    EXPECT_EQ(GetLastError(), kStaleLiveCode);
    EXPECT_EQ(cachedCode(), static_cast<jint>(kEarlierFailure));
}

// Starts with a failure in the cache and another as the thread's code; both must be 0 afterwards.
TEST_P(Frame, SucceedsOnThePortGivenAndClearsBothCodes) {
    GetParam().prepare(device);
    cacheCode(kEarlierFailure);
    SetLastError(kStaleLiveCode);
    // Natives that use arrays call the host along the way, and each such call leaves kHostsCode
    // behind. The thread's code must therefore be cleared after the last of them.
    host.overwriteLastErrorOnEveryCall(kHostsCode);
    EXPECT_EQ(call(kPort), GetParam().success);
    // Holds for natives that make more than one platform call, such as setSerialParams: each must
    // go to the port given.
    for (const fake::Call& made : device.calls())
        EXPECT_EQ(made.handle, handleOf(kPort)) << made.service;
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the thread's code after the native succeeded";
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

TEST_P(Frame, FailsWithTheCodeOfTheFailingCallAndCallsNothingAfterIt) {
    GetParam().prepare(device);
    SetLastError(kStaleLiveCode);
    host.overwriteLastErrorOnEveryCall(kHostsCode);
    // Makes the row's platform call fail with a code that none of the other places holds.
    device.fail(GetParam().failing, kPlatformFailure);
    EXPECT_EQ(call(kPort), GetParam().failure);
    // Stops the test here when nothing was called, since back() on an empty list is undefined.
    ASSERT_THAT(device.calls(), ::testing::Not(IsEmpty()));
    // The failing call must be the last one made, since a later platform call could replace the
    // code being reported.
    EXPECT_EQ(device.calls().back().service, GetParam().failing);
    EXPECT_EQ(GetLastError(), kPlatformFailure) << "the thread's code after the native failed";
    EXPECT_EQ(cachedCode(), static_cast<jint>(kPlatformFailure));
}

INSTANTIATE_TEST_SUITE_P(EveryNativeWithAPort, Frame, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

using LastError = NativesTest;

// A failure leaves its code in two places, the thread and the cache. The first reading returns the
// thread's and empties the cache, so once the thread's code is set to 0 nothing is left to report.
TEST_F(LastError, ReportsAFailureThenOnlyTheLiveCode) {
    device.fail(Service::CloseHandle, ERROR_INVALID_HANDLE);
    ASSERT_EQ(natives.closePort(kPort), JNI_FALSE);
    EXPECT_EQ(natives.getLastError(), static_cast<jint>(ERROR_INVALID_HANDLE));
    // The thread's own code still stands; the cache is empty behind it.
    EXPECT_EQ(natives.getLastError(), static_cast<jint>(ERROR_INVALID_HANDLE));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(natives.getLastError(), static_cast<jint>(ERROR_SUCCESS));
}

// The cache is emptied even though its value was not the one returned; otherwise the old failure
// would turn up in a later reading.
TEST_F(LastError, LiveCodeWinsOverTheCacheAndStillClearsIt) {
    cacheCode(kEarlierFailure);
    SetLastError(kStaleLiveCode);
    EXPECT_EQ(natives.getLastError(), static_cast<jint>(kStaleLiveCode));
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

// With no code on the thread the cache answers, and reading it uses it up: the second reading
// gives 0.
TEST_F(LastError, CachedCodeIsReportedOnceWhenNoLiveCodeStands) {
    cacheCode(kEarlierFailure);
    EXPECT_EQ(natives.getLastError(), static_cast<jint>(kEarlierFailure));
    EXPECT_EQ(natives.getLastError(), static_cast<jint>(ERROR_SUCCESS));
}

// The injected failure is used up by the first open, so the second open of the same name is
// expected to succeed. getSerial then returns -1 because no byte came, which is also its failure
// value; only the code of 0 tells the two apart.
TEST_F(LastError, ASuccessEndsTheReportOfTheThreadsEarlierFailure) {
    device.fail(Service::CreateFileA, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(natives.openSerialPort(host.newString(u"COM4")), kNoPort);
    EXPECT_EQ(natives.getLastError(), static_cast<jint>(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(natives.openSerialPort(host.newString(u"COM4")), kNoPort);
    EXPECT_EQ(natives.getSerial(kPort), -1) << "nothing to read";
    EXPECT_EQ(natives.getLastError(), static_cast<jint>(ERROR_SUCCESS));
}

// The success empties the cache, so what is reported can only be the code set on the thread
// afterwards.
TEST_F(LastError, AfterASuccessTheLiveCodeIsReported) {
    ASSERT_EQ(natives.flushSerial(kPort), JNI_TRUE);
    SetLastError(kStaleLiveCode);
    EXPECT_EQ(natives.getLastError(), static_cast<jint>(kStaleLiveCode));
}

// The cache is shared between threads while the platform's last error belongs to one thread, so
// the cache is what carries the failure over. The join makes sure the call is over before the
// cache is read.
TEST_F(LastError, AFailureOnAnotherThreadIsReportedHere) {
    device.fail(Service::CloseHandle, ERROR_ACCESS_DENIED);
    std::thread([this] { natives.closePort(kPort); }).join();
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_ACCESS_DENIED));
}

// The other side of sharing one cache: any thread's success removes a failure that a different
// thread has not read yet.
TEST_F(LastError, ASuccessOnAnotherThreadClearsAFailureCachedHere) {
    cacheCode(kEarlierFailure);
    std::thread([this] { natives.flushSerial(kPort); }).join();
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

}  // namespace
