// Line settings: what setSerialParams writes into the port's line state, when it writes at all,
// and what getSerialParams reports from it.

#include <functional>

#include "natives.h"

namespace {

using fake::Service;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// For the four line values it means leave the field alone. As the handshake argument it only
// counts as non-zero, which keeps handshaking as it is.
constexpr jint kUnchanged = -1;
// The one value that switches handshaking off; the tests pass 1 and -1 to keep it.
constexpr jint kHandshakeOff = 0;
constexpr jint kHandshakeKept = 1;
constexpr jint kHighByte = 0x100;  // set above a field's byte, to show which bits count

// A port with every handshake on and every other field and bit set to something of its own,
// so that a field the natives must leave alone shows when it changes.
DCB busyState() {
    constexpr DWORD kBaudRate = 115200;
    // Fills the 17 bits of fDummy2, whose largest value is 0x1ffff, without being cut.
    constexpr DWORD kReservedBits = 0x1abcd;
    constexpr WORD kReserved = 0x1234;
    constexpr WORD kReserved1 = 0x5678;
    constexpr WORD kXonLim = 2048;
    constexpr WORD kXoffLim = 512;
    DCB s{};
    s.DCBlength = sizeof s;
    s.BaudRate = kBaudRate;
    s.fBinary = 1;
    s.fParity = 1;
    s.fOutxCtsFlow = 1;
    s.fOutxDsrFlow = 1;
    s.fDtrControl = DTR_CONTROL_HANDSHAKE;
    s.fDsrSensitivity = 1;
    s.fTXContinueOnXoff = 1;
    s.fOutX = 1;
    s.fInX = 1;
    s.fErrorChar = 1;
    s.fNull = 1;
    // Toggle and not handshake, because toggle is the RTS mode that getSerialParams reports.
    s.fRtsControl = RTS_CONTROL_TOGGLE;
    s.fAbortOnError = 1;
    s.fDummy2 = kReservedBits;
    s.wReserved = kReserved;
    s.XonLim = kXonLim;
    s.XoffLim = kXoffLim;
    // Neither 5 nor 8, so the cases that write those sizes show a real change.
    s.ByteSize = 7;
    s.Parity = EVENPARITY;
    s.StopBits = TWOSTOPBITS;
    s.XonChar = 0x11;
    s.XoffChar = 0x13;
    s.ErrorChar = '?';
    s.EofChar = 0x1a;
    s.EvtChar = '\n';
    s.wReserved1 = kReserved1;
    return s;
}

// What switching handshaking off must change, and nothing else.
void switchOff(DCB& s) {
    s.fOutxCtsFlow = 0;
    s.fOutxDsrFlow = 0;
    // DISABLE is 0, so the line is no longer driven by the handshake. fRtsControl is treated the
    // same way below.
    s.fDtrControl = DTR_CONTROL_DISABLE;
    s.fDsrSensitivity = 0;
    s.fTXContinueOnXoff = 0;
    s.fOutX = 0;
    s.fInX = 0;
    s.fRtsControl = RTS_CONTROL_DISABLE;
    // The two limits go to 0 with the flags, but XonChar and XoffChar keep their values, as do the
    // error character and the null and abort bits.
    s.XonLim = 0;
    s.XoffLim = 0;
}

// The arguments of setSerialParams after the port, in the same order.
struct Settings {
    jint baudRate;
    jint dataBits;
    jint stopBits;
    jint parity;
    jint handshake;
};

struct WriteCase {
    const char* name;
    Settings asked;
    std::function<void(DCB&)> change;  // from the busy state to what must be written
};

// Data sizes of 4 and 9, just outside 5 to 8, are written as 8, while 5 is kept. Stop bits and
// parity are cut to their low byte: 0x103 for parity is written as 3, MARKPARITY. A baud rate of 0
// is passed on unchanged, since the native does not judge rates.
const WriteCase kWrites[] = {
    {"BaudRate",
     {19200, kUnchanged, kUnchanged, kUnchanged, kHandshakeKept},
     [](DCB& s) { s.BaudRate = 19200; }},
    {"BaudRateZeroIsThePlatformsToJudge",
     {0, kUnchanged, kUnchanged, kUnchanged, kHandshakeKept},
     [](DCB& s) { s.BaudRate = 0; }},
    {"EachArgumentToItsOwnField",
     {57600, 5, ONE5STOPBITS, ODDPARITY, kHandshakeKept},
     [](DCB& s) {
         s.BaudRate = 57600;
         s.ByteSize = 5;
         s.StopBits = ONE5STOPBITS;
         s.Parity = ODDPARITY;
     }},
    {"DataBitsFourBecomeEight",
     {kUnchanged, 4, kUnchanged, kUnchanged, kHandshakeKept},
     [](DCB& s) { s.ByteSize = 8; }},
    {"DataBitsNineBecomeEight",
     {kUnchanged, 9, kUnchanged, kUnchanged, kHandshakeKept},
     [](DCB& s) { s.ByteSize = 8; }},
    {"DataBitsFiveStayFive",
     {kUnchanged, 5, kUnchanged, kUnchanged, kHandshakeKept},
     [](DCB& s) { s.ByteSize = 5; }},
    {"StopBitsLowByte",
     {kUnchanged, kUnchanged, kHighByte | ONESTOPBIT, kUnchanged, kHandshakeKept},
     [](DCB& s) { s.StopBits = ONESTOPBIT; }},
    {"ParityLowByte",
     {kUnchanged, kUnchanged, kUnchanged, kHighByte | MARKPARITY, kHandshakeKept},
     [](DCB& s) { s.Parity = MARKPARITY; }},
    // Parity is compared as a whole value: 0x102 differs from the stored 2, so the record is
    // written, with the low byte, 2.
    {"ParityComparedAsAWhole",
     {kUnchanged, kUnchanged, kUnchanged, kHighByte | EVENPARITY, kHandshakeKept},
     [](DCB&) {}},
    {"HandshakeOff", {kUnchanged, kUnchanged, kUnchanged, kUnchanged, kHandshakeOff}, switchOff},
    {"HandshakeOffWithBaudRate",
     {9600, kUnchanged, kUnchanged, kUnchanged, kHandshakeOff},
     [](DCB& s) {
         // switchOff leaves the baud rate alone, so both changes end up in the one record that is
         // written.
         switchOff(s);
         s.BaudRate = 9600;
     }},
};

class SetParamsWrite : public NativesTest, public ::testing::WithParamInterface<WriteCase> {};

// The expected record starts as a copy of the state on the device and gets only the row's change,
// so a field touched by mistake makes the comparison fail.
TEST_P(SetParamsWrite, WritesTheAskedForChangeAndKeepsEverythingElse) {
    const Settings& a = GetParam().asked;
    device.state = busyState();
    DCB expected = busyState();
    GetParam().change(expected);
    // A failure left in the cache beforehand, so that the final check for 0 proves the native
    // cleared it.
    cacheCode(ERROR_IO_DEVICE);
    EXPECT_EQ(
        natives.setSerialParams(kPort, a.baudRate, a.dataBits, a.stopBits, a.parity, a.handshake),
        JNI_TRUE);
    const auto calls = device.calls();
    // Exactly one read and one write: all changes go out together. The assertion also guards the
    // indexing below.
    ASSERT_THAT(calls, SizeIs(2));
    EXPECT_EQ(calls[0].service, Service::GetCommState);
    EXPECT_EQ(calls[1].service, Service::SetCommState);
    // Compares the whole record handed to SetCommState, not just the fields asked for.
    EXPECT_EQ(calls[1].state, expected);
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

INSTANTIATE_TEST_SUITE_P(Changes, SetParamsWrite, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

struct KeepCase {
    const char* name;
    Settings asked;
};

// Stop bits are cut to the low byte before they are compared: 0x102 becomes 2, which the port
// already has, so nothing is written. Parity differs, as the same 0x102 counts there as a change.
// Row three repeats the values of busyState.
const KeepCase kKeeps[] = {
    {"NothingAsked", {kUnchanged, kUnchanged, kUnchanged, kUnchanged, kHandshakeKept}},
    {"NothingAskedAnyNonZeroSwitch", {kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged}},
    {"SettingsThePortHas", {115200, 7, TWOSTOPBITS, EVENPARITY, kHandshakeKept}},
    {"StopBitsWhoseLowByteThePortHas",
     {kUnchanged, kUnchanged, kHighByte | TWOSTOPBITS, kUnchanged, kHandshakeKept}},
};

class SetParamsKeep : public NativesTest, public ::testing::WithParamInterface<KeepCase> {};

// Having nothing to do still counts as success: the state is read once, JNI_TRUE comes back and
// the cache is cleared.
TEST_P(SetParamsKeep, WritesNothingWhenNothingChanges) {
    const Settings& a = GetParam().asked;
    device.state = busyState();
    cacheCode(ERROR_IO_DEVICE);
    EXPECT_EQ(
        natives.setSerialParams(kPort, a.baudRate, a.dataBits, a.stopBits, a.parity, a.handshake),
        JNI_TRUE);
    const auto calls = device.calls();
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_EQ(calls[0].service, Service::GetCommState);
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

INSTANTIATE_TEST_SUITE_P(NoChanges, SetParamsKeep, ::testing::ValuesIn(kKeeps),
                         [](const auto& info) { return std::string(info.param.name); });

using LineSettings = NativesTest;

// Switching off is not compared with the present state, unlike the other settings. The record
// written here equals the one the port already holds.
TEST_F(LineSettings, HandshakeOffWritesEvenWhenAlreadyOff) {
    DCB quiet = busyState();
    switchOff(quiet);
    device.state = quiet;
    EXPECT_EQ(natives.setSerialParams(kPort, kUnchanged, kUnchanged, kUnchanged, kUnchanged,
                                      kHandshakeOff),
              JNI_TRUE);
    const auto writes = device.callsOf(Service::SetCommState);
    ASSERT_THAT(writes, SizeIs(1));
    EXPECT_EQ(writes[0].state, quiet);
}

// Carries the written state through to the report: the busy state would give flags of 8 + 4 + 2 +
// 1 = 15, and after switching off they are 0. The other four settings must come through unchanged.
TEST_F(LineSettings, ReportsNoHandshakeRightAfterSwitchingItOff) {
    device.state = busyState();
    ASSERT_EQ(natives.setSerialParams(kPort, kUnchanged, kUnchanged, kUnchanged, kUnchanged,
                                      kHandshakeOff),
              JNI_TRUE);
    jintArray settings = natives.getSerialParams(kPort);
    ASSERT_NE(settings, nullptr);
    EXPECT_THAT(host.elements(settings), ElementsAre(115200, 7, TWOSTOPBITS, EVENPARITY, 0));
}

// The expected array holds baud rate, data bits, stop bits, parity and the handshake flags, in
// that order.
struct ReportCase {
    const char* name;
    std::function<void(DCB&)> state;  // from the busy state with handshaking off
    std::vector<jint> reported;
};

// The bits of the fifth element. Each has a value of its own, so several handshakes can be
// reported in one number.
constexpr jint kOutX = 8;
constexpr jint kInX = 4;
constexpr jint kRtsToggle = 2;
constexpr jint kDsrSensitivity = 1;

const ReportCase kReports[] = {
    {"NoHandshake", [](DCB&) {}, {115200, 7, TWOSTOPBITS, EVENPARITY, 0}},
    {"ValuesAsBytes0To255",
     [](DCB& s) {
         // The three byte fields are given values above 127. They must arrive as 200, 128 and 255;
         // read as signed bytes they would be -56, -128 and -1.
         s.BaudRate = 230400;
         s.ByteSize = 0xc8;
         s.StopBits = 0x80;
         s.Parity = 0xff;
     },
     {230400, 0xc8, 0x80, 0xff, 0}},
    {"OutX", [](DCB& s) { s.fOutX = 1; }, {115200, 7, TWOSTOPBITS, EVENPARITY, kOutX}},
    {"InX", [](DCB& s) { s.fInX = 1; }, {115200, 7, TWOSTOPBITS, EVENPARITY, kInX}},
    {"RtsToggle",
     [](DCB& s) { s.fRtsControl = RTS_CONTROL_TOGGLE; },
     {115200, 7, TWOSTOPBITS, EVENPARITY, kRtsToggle}},
    {"RtsHandshakeIsNotReported",
     [](DCB& s) { s.fRtsControl = RTS_CONTROL_HANDSHAKE; },
     {115200, 7, TWOSTOPBITS, EVENPARITY, 0}},
    {"RtsEnableIsNotReported",
     [](DCB& s) { s.fRtsControl = RTS_CONTROL_ENABLE; },
     {115200, 7, TWOSTOPBITS, EVENPARITY, 0}},
    {"DsrSensitivity",
     [](DCB& s) { s.fDsrSensitivity = 1; },
     {115200, 7, TWOSTOPBITS, EVENPARITY, kDsrSensitivity}},
    {"CtsFlowIsNotReported",
     [](DCB& s) { s.fOutxCtsFlow = 1; },
     {115200, 7, TWOSTOPBITS, EVENPARITY, 0}},
    {"OtherHandshakesAreNotReported",
     [](DCB& s) {
         // These three have no bit in the report, so the flags stay 0 although handshaking is on.
         // A caller cannot take 0 to mean that every handshake is off.
         s.fOutxDsrFlow = 1;
         s.fDtrControl = DTR_CONTROL_HANDSHAKE;
         s.fTXContinueOnXoff = 1;
     },
     {115200, 7, TWOSTOPBITS, EVENPARITY, 0}},
    {"AllFlags",
     [](DCB& s) { s = busyState(); },
     {115200, 7, TWOSTOPBITS, EVENPARITY, kOutX | kInX | kRtsToggle | kDsrSensitivity}},
};

class GetParams : public NativesTest, public ::testing::WithParamInterface<ReportCase> {};

// Each row starts from the state with handshaking off, so a flag in the result can only come from
// the row's own change.
TEST_P(GetParams, ReportsTheFiveSettingsInANewArray) {
    DCB state = busyState();
    switchOff(state);
    GetParam().state(state);
    device.state = state;
    cacheCode(ERROR_IO_DEVICE);
    jintArray settings = natives.getSerialParams(kPort);
    ASSERT_NE(settings, nullptr);
    EXPECT_THAT(host.elements(settings), ElementsAreArray(GetParam().reported));
    // One release with mode 0, which in JNI copies the elements back and frees the buffer. With
    // JNI_ABORT the values could be lost wherever the JVM had lent a copy.
    EXPECT_THAT(host.releaseModes(), ElementsAre(0));
    // Asking for the settings must leave the port as it is.
    EXPECT_THAT(device.callsOf(Service::SetCommState), IsEmpty());
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

INSTANTIATE_TEST_SUITE_P(States, GetParams, ::testing::ValuesIn(kReports),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
