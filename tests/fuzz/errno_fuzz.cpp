// The errno mapping: any errno, from any site, gives a failure code that the system has a text
// for; none is ERROR_SUCCESS, so a failure is never reported as a success.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "platform/posix/errors.h"

using serovix::posix::code_for_errno;
using serovix::posix::ErrnoSite;

namespace {

void require(bool ok, const char* what, int err) {
    if (ok) return;
    std::fprintf(stderr, "errno %d: %s\n", err, what);
    std::abort();
}

constexpr ErrnoSite kSites[] = {ErrnoSite::Open, ErrnoSite::LineState, ErrnoSite::ModemLines,
                                ErrnoSite::Transfer};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Mostly the errno values there are, sometimes any int.
    const int err = input.ConsumeBool() ? input.ConsumeIntegralInRange(-1, 200)
                                        : input.ConsumeIntegral<int>();
    for (const ErrnoSite site : kSites) {
        SetLastError(ERROR_SUCCESS);
        const DWORD code = code_for_errno(err, site);
        require(code != ERROR_SUCCESS, "maps to ERROR_SUCCESS", err);
        require(!serovix::posix::fail_errno(err, site) && GetLastError() == code,
                "fail_errno does not leave the mapped code", err);
        LPSTR text = nullptr;
        const DWORD length = FormatMessageA(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                FORMAT_MESSAGE_FROM_SYSTEM,
            nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr);
        require(length > 0 && text != nullptr, "maps to a code without a text", err);
        LocalFree(text);
    }
    return 0;
}
