// The two natives that hand Java a new int[5], when the host cannot make the array or lend its
// elements: null, the host's exception left pending, nothing written and nothing released.

#include <functional>

#include "natives.h"

namespace {

using fake::Refusable;

struct RefusalCase {
    const char* name;
    Refusable refused;
    std::function<jintArray(Natives&, jlong port)> call;
};

jintArray lineSettings(Natives& n, jlong port) { return n.getSerialParams(port); }
jintArray timeouts(Natives& n, jlong port) { return n.getSerialTimeouts(port); }

const RefusalCase kRefusals[] = {
    {"ParamsArrayNotMade", Refusable::NewIntArray, lineSettings},
    {"ParamsElementsNotLent", Refusable::GetIntArrayElements, lineSettings},
    {"TimeoutsArrayNotMade", Refusable::NewIntArray, timeouts},
    {"TimeoutsElementsNotLent", Refusable::GetIntArrayElements, timeouts},
};

class HostRefusal : public NativesTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HostRefusal, GivesNullWithTheHostsExceptionPending) {
    cacheCode(ERROR_IO_DEVICE);
    host.refuse(GetParam().refused);
    EXPECT_EQ(GetParam().call(natives, kPort), nullptr);
    EXPECT_EQ(host.takeException(), fake::kOutOfMemoryError);
    EXPECT_EQ(host.returns(), 0);
    // The platform call succeeded, and the cache says so.
    EXPECT_EQ(cachedCode(), static_cast<jint>(ERROR_SUCCESS));
}

INSTANTIATE_TEST_SUITE_P(Refusals, HostRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
