// MultiByteToWideChar from UTF-8: any bytes are either refused with ERROR_INVALID_PARAMETER or
// converted to UTF-16 that encodes back to exactly those bytes; the size asked for first is the
// size written, and a buffer one unit short is refused, not overrun.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "encode_utf8.h"
#include "platform/comm.h"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "UTF-8: %s\n", what);
    std::abort();
}

// UTF-16 back to UTF-8, refusing what no well-formed UTF-8 could have produced.
bool encode(const std::vector<WCHAR>& units, std::string& out) {
    for (size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
        if (unit < 0xD800 || unit > 0xDBFF) {
            append_utf8(out, unit);
            continue;
        }
        if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
        ++i;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // a count of 0 is refused by rule
    const auto* text = reinterpret_cast<LPCSTR>(data);
    const int bytes = static_cast<int>(size);
    SetLastError(ERROR_SUCCESS);
    const int needed = MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0);
    if (needed == 0) {
        require(GetLastError() == ERROR_INVALID_PARAMETER, "a refusal without code 87");
        return 0;
    }
    require(needed > 0 && needed <= bytes, "a size that UTF-8 of this length cannot need");
    // Exactly the size asked for, on the heap, so that a write past it is caught.
    std::vector<WCHAR> wide(static_cast<size_t>(needed));
    require(MultiByteToWideChar(CP_ACP, 0, text, bytes, wide.data(), needed) == needed,
            "the conversion writes another size than it asked for");
    std::string back;
    require(encode(wide, back) && back == std::string(text, size),
            "the UTF-16 does not encode back to the bytes");
    if (needed > 1) {
        std::vector<WCHAR> short_by_one(static_cast<size_t>(needed - 1));
        SetLastError(ERROR_SUCCESS);
        require(MultiByteToWideChar(CP_ACP, 0, text, bytes, short_by_one.data(), needed - 1) == 0 &&
                    GetLastError() == ERROR_INSUFFICIENT_BUFFER,
                "a buffer one unit short is not refused with 122");
    }
    return 0;
}
