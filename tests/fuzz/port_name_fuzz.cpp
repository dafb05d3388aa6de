// Port names from the JVM's modified UTF-8. Any Java string, coded as the JVM lends it, comes out
// as its standard UTF-8 (NUL as a 0 byte, a surrogate pair as one 4-byte sequence, a surrogate on
// its own as the JVM coded it); any other bytes pass unchanged, and nothing grows.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "encode_utf8.h"
#include "platform/posix/port_name.h"

using serovix::posix::standard_utf8;

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "port name: %s\n", what);
    std::abort();
}

// As the JVM codes a character (modified), or as UTF-8 has it.
void append(std::string& out, char32_t point, bool modified) {
    if (point == 0 && modified) {
        out += "\xC0\x80";
    } else {
        append_utf8(out, point);
    }
}

bool is_high(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The input's bytes as the UTF-16 units of a Java string, coded both ways.
void java_string(const uint8_t* data, size_t size, std::string& modified, std::string& standard) {
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    for (size_t i = 0; i < units.size(); ++i) {
        append(modified, units[i], true);  // each unit on its own, surrogates too
        if (is_high(units[i]) && i + 1 < units.size() && is_low(units[i + 1])) {
            append(modified, units[i + 1], true);
            append(standard, 0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00), false);
            ++i;
        } else {
            append(standard, units[i], false);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string modified;
    std::string standard;
    java_string(data, size, modified, standard);
    require(standard_utf8(modified) == standard, "a Java string does not come out as its UTF-8");

    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string converted = standard_utf8(raw);
    require(converted.size() <= raw.size(), "a name grew");
    if (raw.find('\xC0') == std::string::npos && raw.find('\xED') == std::string::npos)
        require(converted == raw, "bytes that code no NUL and no surrogate changed");
    return 0;
}
