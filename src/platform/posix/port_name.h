// Port names as the JVM hands them over, and as Linux opens them.
#pragma once

#include <string>
#include <string_view>

namespace serovix::posix {

// `name` in standard UTF-8. The JVM lends a string's characters as modified UTF-8, where a
// character outside the Basic Multilingual Plane is its two surrogates, each coded on its own in
// 3 bytes, and NUL is the 2 bytes C0 80; those become the character's 4-byte sequence and a 0
// byte. Every other byte stays as it is, so a name in standard UTF-8, or in no encoding at all,
// passes unchanged.
std::string standard_utf8(std::string_view name);

}  // namespace serovix::posix
