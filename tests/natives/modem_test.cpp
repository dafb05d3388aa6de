// The modem lines: DTR and RTS driven together, any escape function, the modem-status word.

#include <vector>

#include "natives.h"

namespace {

using fake::Service;
using ::testing::ElementsAre;

// Checks that requests on the modem lines reach the platform as the right escape codes and that
// the status word comes back with its bits unchanged. The escape tests call a native on kPort,
// then use this helper to take the recorded EscapeCommFunction codes from the fake device, so a
// missing, extra or swapped call shows in the comparison. The failure tests arm the device before
// the native runs and afterwards look at the code it cached.
std::vector<DWORD> escapeCodes(const fake::Device& device) {
    std::vector<DWORD> codes;
    for (const fake::Call& call : device.callsOf(Service::EscapeCommFunction))
        codes.push_back(call.value);
    return codes;
}

struct LinesCase {
    const char* name;
    jboolean dtr;
    jboolean rts;
    DWORD dtrCode;
    DWORD rtsCode;
};

// Java passes 0 or 1; any other non-zero byte is on as well.
constexpr jboolean kOddTrue = 0x80;

const LinesCase kLines[] = {
    {"BothOn", JNI_TRUE, JNI_TRUE, SETDTR, SETRTS},
    {"DtrOnRtsOff", JNI_TRUE, JNI_FALSE, SETDTR, CLRRTS},
    {"DtrOffRtsOn", JNI_FALSE, JNI_TRUE, CLRDTR, SETRTS},
    {"BothOff", JNI_FALSE, JNI_FALSE, CLRDTR, CLRRTS},
    {"AnyNonZeroIsOn", kOddTrue, kOddTrue, SETDTR, SETRTS},
};

class DtrRts : public NativesTest, public ::testing::WithParamInterface<LinesCase> {};

// ElementsAre compares order and count, so DtrOnRtsOff must give exactly SETDTR and then CLRRTS.
TEST_P(DtrRts, SetsDtrThenRts) {
    EXPECT_EQ(natives.setDtrRts(kPort, GetParam().dtr, GetParam().rts), JNI_TRUE);
    EXPECT_THAT(escapeCodes(device), ElementsAre(GetParam().dtrCode, GetParam().rtsCode));
}

INSTANTIATE_TEST_SUITE_P(Lines, DtrRts, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

using ModemLines = NativesTest;

// One recorded code proves that the native stopped after the refused SETDTR and did not go on to
// CLRRTS.
TEST_F(ModemLines, DtrFailureLeavesRtsAloneAndCachesDtrsCode) {
    device.fail(Service::EscapeCommFunction, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(natives.setDtrRts(kPort, JNI_TRUE, JNI_FALSE), JNI_FALSE);
    EXPECT_THAT(escapeCodes(device), ElementsAre(SETDTR));
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_NOT_SUPPORTED));
}

TEST_F(ModemLines, RtsFailureAfterDtrCachesRtsCode) {
    // The 2 lets SETDTR through and makes the second escape call, CLRRTS, fail.
    device.fail(Service::EscapeCommFunction, ERROR_INVALID_PARAMETER, 2);
    // Differs from the armed code, so a cache filled from the thread's older code would show.
    SetLastError(ERROR_NOT_READY);
    EXPECT_EQ(natives.setDtrRts(kPort, JNI_TRUE, JNI_FALSE), JNI_FALSE);
    EXPECT_THAT(escapeCodes(device), ElementsAre(SETDTR, CLRRTS));
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_INVALID_PARAMETER));
}

class EscapeCode : public NativesTest, public ::testing::WithParamInterface<jint> {};

// 0, 1000 and -1 are in the list to show that the native does not filter codes; -1 must arrive as
// 0xffffffff.
TEST_P(EscapeCode, GoesToThePlatformUnchanged) {
    EXPECT_EQ(natives.escapeComm(kPort, GetParam()), JNI_TRUE);
    EXPECT_THAT(escapeCodes(device), ElementsAre(static_cast<DWORD>(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Codes, EscapeCode,
                         ::testing::Values(SETXOFF, SETXON, RESETDEV, SETBREAK, CLRBREAK, 0, 1000,
                                           -1));

class ModemStatus : public NativesTest, public ::testing::WithParamInterface<DWORD> {};

// 0x80000010 has its top bit set and comes back as a negative jint, which must not be taken for a
// failure.
TEST_P(ModemStatus, WordComesBackUnchanged) {
    device.modemStatus = GetParam();
    EXPECT_EQ(natives.getSerialModemStatus(kPort), static_cast<jint>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Words, ModemStatus,
                         ::testing::Values(0u, MS_CTS_ON, MS_DSR_ON | MS_RING_ON,
                                           MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON,
                                           0x80000010u));

}  // namespace
