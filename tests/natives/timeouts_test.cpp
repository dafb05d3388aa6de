// The five port timeouts, bit for bit between Java's ints and the platform's unsigned fields.

#include <limits>

#include "natives.h"

namespace {

using fake::Service;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::SizeIs;

// Checks that the five timeouts cross between Java's ints and COMMTIMEOUTS in the right order and
// with their bits kept. One table drives a test of the setter, a test of the getter and a round
// trip through both. The one-way tests are needed because two fields swapped alike in both
// directions would still survive the round trip.
constexpr jint kIntMin = std::numeric_limits<jint>::min();
constexpr jint kIntMax = std::numeric_limits<jint>::max();

struct TimeoutsCase {
    const char* name;
    std::vector<jint> java;  // in the order of the arguments and of the array
    COMMTIMEOUTS platform;
};

// The row 1 to 5 gives each field its own value, so a swap shows. In the last row kIntMin must
// become 0x80000000 and -2 must become MAXDWORD - 1.
const TimeoutsCase kTimeouts[] = {
    {"ReturnAtOnce", {-1, 0, 0, 0, 0}, {MAXDWORD, 0, 0, 0, 0}},
    {"EachValueInItsField", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
    {"ExtremeValues",
     {kIntMin, kIntMax, -2, -1, 0},
     {0x80000000u, 0x7fffffffu, MAXDWORD - 1, MAXDWORD, 0}},
};

class Timeouts : public NativesTest, public ::testing::WithParamInterface<TimeoutsCase> {};

TEST_P(Timeouts, SetGoesToThePlatformUnreadAndUnchanged) {
    const std::vector<jint>& t = GetParam().java;
    EXPECT_EQ(natives.setSerialTimeouts(kPort, t[0], t[1], t[2], t[3], t[4]), JNI_TRUE);
    // Takes the calls to all services, so a setter that first read the current timeouts would fail
    // the count.
    const auto calls = device.calls();
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_EQ(calls[0].service, Service::SetCommTimeouts);
    EXPECT_EQ(calls[0].timeouts, GetParam().platform);
}

TEST_P(Timeouts, GetReportsThePlatformsValuesInANewArray) {
    device.timeouts = GetParam().platform;
    jintArray timeouts = natives.getSerialTimeouts(kPort);
    ASSERT_NE(timeouts, nullptr);
    EXPECT_THAT(host.elements(timeouts), ElementsAreArray(GetParam().java));
    // One release with mode 0, which copies the elements back and ends the loan; JNI_ABORT could
    // lose the values.
    EXPECT_THAT(host.releaseModes(), ElementsAre(0));
}

TEST_P(Timeouts, GetRightAfterSetReturnsWhatWasSet) {
    const std::vector<jint>& t = GetParam().java;
    ASSERT_EQ(natives.setSerialTimeouts(kPort, t[0], t[1], t[2], t[3], t[4]), JNI_TRUE);
    jintArray timeouts = natives.getSerialTimeouts(kPort);
    ASSERT_NE(timeouts, nullptr);
    EXPECT_THAT(host.elements(timeouts), ElementsAreArray(t));
}

INSTANTIATE_TEST_SUITE_P(Values, Timeouts, ::testing::ValuesIn(kTimeouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
