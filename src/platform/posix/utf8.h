// The numbers of UTF-8 and UTF-16 that the text conversions share.
#pragma once

namespace serovix::posix::utf8 {

// A continuation byte is 10xxxxxx and carries six bits.
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationPattern = 0x80;
constexpr unsigned char kContinuationBits = 0x3F;
constexpr int kBitsPerContinuation = 6;

// Characters past the Basic Multilingual Plane take two UTF-16 surrogates: a high one that holds
// the upper ten bits of (character - kFirstSupplementary), then a low one with the lower ten.
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kFirstHighSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr int kBitsPerSurrogate = 10;
constexpr char32_t kSurrogateBits = 0x3FF;

}  // namespace serovix::posix::utf8
