// Single bytes in and out, and the purge flags.

#include "natives.h"

namespace {

using fake::Service;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// Checks the one-byte write, the one-byte read and the purge call, each against what the fake
// device recorded. The main risk is the sign: Java's byte is signed, so -1 must leave as 0xff,
// while an arriving 0xff must come back as 255. That keeps -1 free to mean that no byte was moved,
// which the timeout tests rely on.
struct SentByte {
    jbyte value;
    BYTE sent;
};

class PutByte : public NativesTest, public ::testing::WithParamInterface<SentByte> {};

TEST_P(PutByte, SendsTheByteAsItsEightBits) {
    EXPECT_EQ(natives.putSerial(kPort, GetParam().value), 1);
    const auto writes = device.callsOf(Service::WriteFile);
    ASSERT_THAT(writes, SizeIs(1));
    EXPECT_THAT(writes[0].data, ElementsAre(GetParam().sent));
}

INSTANTIATE_TEST_SUITE_P(Values, PutByte,
                         ::testing::Values(SentByte{'A', 0x41}, SentByte{0, 0x00},
                                           SentByte{-1, 0xff}, SentByte{-128, 0x80}));

struct ReceivedByte {
    BYTE received;
    jint value;
};

class GetByte : public NativesTest, public ::testing::WithParamInterface<ReceivedByte> {};

// A sign-extended 0xff would come back as -1, the same result as when nothing arrived.
TEST_P(GetByte, ReturnsTheByteAsAnUnsignedValue) {
    device.deliver({GetParam().received});
    EXPECT_EQ(natives.getSerial(kPort), GetParam().value);
    const auto reads = device.callsOf(Service::ReadFile);
    ASSERT_THAT(reads, SizeIs(1));
    // One byte is asked for, so nothing beyond the returned byte is taken from the port.
    EXPECT_EQ(reads[0].value, 1u);
}

INSTANTIATE_TEST_SUITE_P(Values, GetByte,
                         ::testing::Values(ReceivedByte{0x00, 0}, ReceivedByte{0x7f, 127},
                                           ReceivedByte{0x80, 128}, ReceivedByte{0xff, 255}));

using SingleBytes = NativesTest;

// A timeout is not a failure: -1 with nothing cached tells it from one.
TEST_F(SingleBytes, PutThatTheTimeoutsEndedSendsNothingAndReturnsMinusOneWithNoCode) {
    device.acceptAtMost(0);
    // An old failure in the cache makes the final check meaningful: the call itself has to replace
    // it with ERROR_SUCCESS.
    cacheCode(ERROR_IO_DEVICE);
    EXPECT_EQ(natives.putSerial(kPort, 'A'), -1);
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

// Nothing is delivered beforehand, so the read ends without a byte and without an error.
TEST_F(SingleBytes, GetWithNothingArrivedReturnsMinusOneWithNoCode) {
    cacheCode(ERROR_IO_DEVICE);
    EXPECT_EQ(natives.getSerial(kPort), -1);
    EXPECT_EQ(natives.getLastError(), static_cast<jint>(ERROR_SUCCESS));
}

class PurgeFlags : public NativesTest, public ::testing::WithParamInterface<jint> {};

// The -1 row must arrive with all 32 bits set, so the native may not mask or reject flags.
TEST_P(PurgeFlags, GoToThePlatformUnchanged) {
    EXPECT_EQ(natives.purgeSerialPort(kPort, GetParam()), JNI_TRUE);
    const auto purges = device.callsOf(Service::PurgeComm);
    ASSERT_THAT(purges, SizeIs(1));
    EXPECT_EQ(purges[0].value, static_cast<DWORD>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Flags, PurgeFlags,
                         ::testing::Values(PURGE_RXCLEAR | PURGE_TXCLEAR,
                                           PURGE_TXABORT | PURGE_RXABORT, 0, -1));

}  // namespace
