// Port names from the JVM's modified UTF-8 to the standard UTF-8 that Linux file names are in.
#include "port_name.h"

#include <cstddef>
#include <optional>

#include "utf8.h"

namespace serovix::posix {

namespace {

using namespace utf8;

// A surrogate in modified UTF-8: ED, then A0-AF for a high one (D800-DBFF) or B0-BF for a low
// one (DC00-DFFF), then a continuation byte.
constexpr unsigned char kSurrogateLead = 0xED;
constexpr unsigned char kFirstHighSecond = 0xA0;
constexpr unsigned char kFirstLowSecond = 0xB0;
constexpr unsigned char kSecondsPerHalf = 0x10;
constexpr size_t kSurrogateBytes = 3;
constexpr unsigned char kFourByteLead = 0xF0;

// NUL in modified UTF-8.
constexpr unsigned char kNulLead = 0xC0;
constexpr unsigned char kNulTrail = 0x80;

unsigned char byte_at(std::string_view text, size_t at) {
    return static_cast<unsigned char>(text[at]);
}

bool is_continuation(unsigned char byte) {
    return (byte & kContinuationMask) == kContinuationPattern;
}

// The high (or low) surrogate coded at `at`, if one is there: `lowest_second` is the second
// byte of the half's first surrogate.
std::optional<char32_t> surrogate_at(std::string_view text, size_t at,
                                     unsigned char lowest_second) {
    if (at + kSurrogateBytes > text.size() || byte_at(text, at) != kSurrogateLead) return {};
    const unsigned char second = byte_at(text, at + 1);
    const unsigned char third = byte_at(text, at + 2);
    if (second < lowest_second || second >= lowest_second + kSecondsPerHalf) return {};
    if (!is_continuation(third)) return {};
    const char32_t lowest = lowest_second == kFirstHighSecond ? kFirstHighSurrogate
                                                              : kFirstLowSurrogate;
    return lowest + (static_cast<char32_t>(second - lowest_second) << kBitsPerContinuation) +
           (third & kContinuationBits);
}

void append_four_bytes(std::string& out, char32_t point) {
    out += static_cast<char>(kFourByteLead | (point >> (3 * kBitsPerContinuation)));
    for (int shift = 2 * kBitsPerContinuation; shift >= 0; shift -= kBitsPerContinuation)
        out += static_cast<char>(kContinuationPattern | ((point >> shift) & kContinuationBits));
}

}  // namespace

std::string standard_utf8(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        if (const auto high = surrogate_at(name, at, kFirstHighSecond)) {
            if (const auto low = surrogate_at(name, at + kSurrogateBytes, kFirstLowSecond)) {
                append_four_bytes(out, kFirstSupplementary +
                                           ((*high - kFirstHighSurrogate) << kBitsPerSurrogate) +
                                           (*low - kFirstLowSurrogate));
                at += 2 * kSurrogateBytes;
                continue;
            }
        }
        if (byte_at(name, at) == kNulLead && at + 1 < name.size() &&
            byte_at(name, at + 1) == kNulTrail) {
            out += '\0';
            at += 2;
            continue;
        }
        out += name[at++];
    }
    return out;
}

}  // namespace serovix::posix
