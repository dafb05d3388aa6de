// The thread's last error, the errno mapping, the message texts and their conversion to UTF-16.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "platform/posix/errors.h"

using serovix::posix::code_for_errno;
using serovix::posix::ErrnoSite;

namespace {

// Exercises the Windows-style error calls of the POSIX layer: errno values become Windows codes,
// each thread keeps its own last error, FormatMessageA supplies the texts, and MultiByteToWideChar
// turns UTF-8 into UTF-16. Tables drive the errno mapping and the conversions, while single tests
// cover threads, buffers and bad arguments. Tests that expect a failure code first set the last
// error to ERROR_SUCCESS, because a code left by an earlier call could otherwise satisfy the
// check.
struct ErrnoCase {
    int err;
    ErrnoSite site;
    DWORD code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrnoCase. Failures then show the error text and the site instead of raw bytes.
void PrintTo(const ErrnoCase& c, std::ostream* out) {
    *out << std::strerror(c.err) << " at site " << static_cast<int>(c.site);
}

class ErrnoMapping : public testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMapping, GivesTheWindowsCodeForTheSite) {
    const ErrnoCase& c = GetParam();
    EXPECT_EQ(code_for_errno(c.err, c.site), c.code) << std::strerror(c.err);
}

// The same errno can need a different code at another site: ENXIO is ERROR_FILE_NOT_FOUND at Open
// but ERROR_DEVICE_NOT_CONNECTED at Transfer, and EINVAL is ERROR_INVALID_PARAMETER at LineState
// but ERROR_NOT_SUPPORTED at ModemLines.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoMapping,
    testing::Values(ErrnoCase{ENOENT, ErrnoSite::Open, ERROR_FILE_NOT_FOUND},
                    ErrnoCase{ENODEV, ErrnoSite::Open, ERROR_FILE_NOT_FOUND},
                    ErrnoCase{ENXIO, ErrnoSite::Open, ERROR_FILE_NOT_FOUND},
                    ErrnoCase{ENXIO, ErrnoSite::Transfer, ERROR_DEVICE_NOT_CONNECTED},
                    ErrnoCase{ENOTDIR, ErrnoSite::Open, ERROR_PATH_NOT_FOUND},
                    ErrnoCase{ENAMETOOLONG, ErrnoSite::Open, ERROR_FILENAME_EXCED_RANGE},
                    ErrnoCase{EACCES, ErrnoSite::Open, ERROR_ACCESS_DENIED},
                    ErrnoCase{EPERM, ErrnoSite::Open, ERROR_ACCESS_DENIED},
                    ErrnoCase{EISDIR, ErrnoSite::Open, ERROR_ACCESS_DENIED},
                    ErrnoCase{EBUSY, ErrnoSite::Open, ERROR_ACCESS_DENIED},
                    ErrnoCase{EWOULDBLOCK, ErrnoSite::Open, ERROR_ACCESS_DENIED},
                    ErrnoCase{EMFILE, ErrnoSite::Open, ERROR_TOO_MANY_OPEN_FILES},
                    ErrnoCase{ENFILE, ErrnoSite::Open, ERROR_TOO_MANY_OPEN_FILES},
                    ErrnoCase{EBADF, ErrnoSite::Transfer, ERROR_INVALID_HANDLE},
                    ErrnoCase{ENOMEM, ErrnoSite::LineState, ERROR_NOT_ENOUGH_MEMORY},
                    ErrnoCase{ENOTTY, ErrnoSite::Open, ERROR_INVALID_FUNCTION},
                    ErrnoCase{ENOTTY, ErrnoSite::LineState, ERROR_NOT_SUPPORTED},
                    ErrnoCase{ENOTTY, ErrnoSite::ModemLines, ERROR_NOT_SUPPORTED},
                    ErrnoCase{EINVAL, ErrnoSite::LineState, ERROR_INVALID_PARAMETER},
                    ErrnoCase{EINVAL, ErrnoSite::ModemLines, ERROR_NOT_SUPPORTED},
                    ErrnoCase{EOPNOTSUPP, ErrnoSite::ModemLines, ERROR_NOT_SUPPORTED},
                    ErrnoCase{EOPNOTSUPP, ErrnoSite::Transfer, ERROR_GEN_FAILURE},
                    ErrnoCase{EIO, ErrnoSite::Open, ERROR_FILE_NOT_FOUND},
                    ErrnoCase{EIO, ErrnoSite::Transfer, ERROR_DEVICE_NOT_CONNECTED},
                    ErrnoCase{EIO, ErrnoSite::LineState, ERROR_DEVICE_NOT_CONNECTED},
                    ErrnoCase{ETIMEDOUT, ErrnoSite::Transfer, ERROR_SEM_TIMEOUT},
                    ErrnoCase{EDOM, ErrnoSite::Transfer, ERROR_GEN_FAILURE}));

TEST(LastError, FailSetsItAndOnlyForTheCallingThread) {
    SetLastError(ERROR_SUCCESS);
    // The helper sets the code and also returns FALSE, so a caller can pass its result straight
    // on.
    EXPECT_EQ(serovix::posix::fail_errno(EBUSY, ErrnoSite::Open), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // Starts with a code the new thread must not see, so the check passes only if the thread
    // really read ERROR_SUCCESS.
    DWORD seen_by_other = ERROR_GEN_FAILURE;
    std::thread other([&] {
        seen_by_other = GetLastError();
        // Sets another code in the second thread; the last check shows that this thread's
        // ERROR_ACCESS_DENIED survives it.
        serovix::posix::fail(ERROR_INVALID_HANDLE);
    });
    other.join();
    EXPECT_EQ(seen_by_other, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

constexpr DWORD kSystemText =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;

// Every code the layer can set.
constexpr DWORD kLayerCodes[] = {
    ERROR_SUCCESS,           ERROR_INVALID_FUNCTION,     ERROR_FILE_NOT_FOUND,
    ERROR_PATH_NOT_FOUND,    ERROR_TOO_MANY_OPEN_FILES,  ERROR_ACCESS_DENIED,
    ERROR_INVALID_HANDLE,    ERROR_NOT_ENOUGH_MEMORY,    ERROR_NOT_READY,
    ERROR_BAD_COMMAND,       ERROR_GEN_FAILURE,          ERROR_NOT_SUPPORTED,
    ERROR_INVALID_PARAMETER, ERROR_SEM_TIMEOUT,          ERROR_INSUFFICIENT_BUFFER,
    ERROR_FILENAME_EXCED_RANGE, ERROR_MR_MID_NOT_FOUND,  ERROR_OPERATION_ABORTED,
    ERROR_IO_DEVICE,         ERROR_DEVICE_NOT_CONNECTED,
};

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer that
// receives the new text, hence the cast. The caller owns that text and must give it to LocalFree.
DWORD system_text(DWORD code, LPSTR& text) {
    return FormatMessageA(kSystemText, nullptr, code, LANG_USER_DEFAULT,
                          reinterpret_cast<LPSTR>(&text), 0, nullptr);
}

TEST(FormatMessage, GivesEveryLayerCodeOneSentenceEndingInCrLf) {
    // Not ERROR_SUCCESS, so a successful call that reset the last error would be noticed after the
    // loop.
    SetLastError(ERROR_BAD_COMMAND);
    for (const DWORD code : kLayerCodes) {
        LPSTR text = nullptr;
        const DWORD length = system_text(code, text);
        // Stops here on null, because building a std::string from a null pointer is undefined.
        ASSERT_NE(text, nullptr) << code;
        const std::string message(text);
        EXPECT_EQ(length, message.size()) << code;
        // Also protects the next check: for a text of two characters, size() - 3 would wrap round
        // to npos and equal the result of a failed find.
        EXPECT_GT(message.size(), 3u) << code;
        // find returns the first match, so a match at size - 3 means that the ending occurs once,
        // at the very end.
        EXPECT_EQ(message.find(".\r\n"), message.size() - 3) << code << ": " << message;
        // LocalFree returns null on success.
        EXPECT_EQ(LocalFree(text), nullptr);
    }
    EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND) << "a success must leave the last error alone";
}

TEST(FormatMessage, UnknownCodeGivesNothingAnd317) {
    for (const DWORD code : {DWORD{7}, DWORD{0x12345}, DWORD{MAXDWORD}}) {
        SetLastError(ERROR_SUCCESS);
        // The pointer starts at a local variable, so a failed call that stored anything in it,
        // even null, would be seen.
        char untouched = 0;
        LPSTR text = &untouched;
        EXPECT_EQ(system_text(code, text), 0u) << code;
        EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND) << code;
        EXPECT_EQ(text, &untouched) << code;
    }
}

TEST(FormatMessage, CopiesIntoTheCallersBufferWhenItFits) {
    char buffer[128];
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD length = FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, LANG_USER_DEFAULT,
                                        buffer, sizeof buffer, nullptr);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::strlen(buffer), length);

    // The same text is now offered exactly length characters. It needs length + 1 with the
    // terminating NUL, so the call must fail and not cut the text short.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, LANG_USER_DEFAULT, buffer,
                             length, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

struct Utf8Case {
    std::string utf8;
    std::u16string utf16;
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << testing::PrintToString(c.utf8); }

class Utf8ToUtf16 : public testing::TestWithParam<Utf8Case> {};

// Uses the usual two steps: a call without a buffer reports the count, and a second call fills a
// buffer of just that size. The three bytes of U+20AC need one unit; the four bytes of U+1D11E
// need two, a surrogate pair.
TEST_P(Utf8ToUtf16, DecodesWithTheCountItReports) {
    const Utf8Case& c = GetParam();
    const int bytes = static_cast<int>(c.utf8.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, c.utf8.data(), bytes, nullptr, 0);
    ASSERT_EQ(needed, static_cast<int>(c.utf16.size()));
    std::u16string wide(static_cast<size_t>(needed), u'?');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.utf8.data(), bytes, wide.data(), needed), needed);
    EXPECT_EQ(wide, c.utf16);
}

// The literal is split before the e, because a hex escape takes in every hex digit that follows
// it. The last row passes explicit lengths, since a plain literal would end at the embedded NUL.
INSTANTIATE_TEST_SUITE_P(Table, Utf8ToUtf16,
                         testing::Values(Utf8Case{"COM1 is busy.\r\n", u"COM1 is busy.\r\n"},
                                         Utf8Case{"Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
                                         Utf8Case{"\xE2\x82\xAC 5", u"\u20AC 5"},
                                         Utf8Case{"\xF0\x9D\x84\x9E", u"\U0001D11E"},
                                         Utf8Case{"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                                         Utf8Case{std::string("a\0b", 3),
                                                  std::u16string(u"a\0b", 3)}));

// With -1 the source is read up to its NUL, which is converted and counted as well: "ok" gives 3.
// With an explicit length no NUL is added.
TEST(MultiByteToWideChar, MinusOneCountsTheTerminatingNul) {
    char16_t wide[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ok", -1, nullptr, 0), 3);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "ok", -1, wide, 8), 3);
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"ok\0", 3));
}

// A wide_count of 0 stands for the sizing call, which the test makes with a null buffer.
struct RefusedCase {
    std::string utf8;
    int wide_count;
    DWORD code;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.utf8) << " into " << c.wide_count;
}

class MultiByteRefusal : public testing::TestWithParam<RefusedCase> {};

// A refusal must return 0 and not a partial count, in the sizing call as well as in the converting
// one.
TEST_P(MultiByteRefusal, GivesZeroAndTheCode) {
    const RefusedCase& c = GetParam();
    char16_t wide[16];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.utf8.data(), static_cast<int>(c.utf8.size()),
                                  c.wide_count == 0 ? nullptr : wide, c.wide_count),
              0);
    EXPECT_EQ(GetLastError(), c.code);
}

// The last two rows are valid text without enough room: the surrogate pair needs 2 units and gets
// 1, and "four" needs 4 and gets 3.
INSTANTIATE_TEST_SUITE_P(
    Table, MultiByteRefusal,
    testing::Values(RefusedCase{"\x80", 16, ERROR_INVALID_PARAMETER},          // lone continuation
                    RefusedCase{"\xE2\x82", 16, ERROR_INVALID_PARAMETER},      // cut short
                    RefusedCase{"\xC0\xAF", 16, ERROR_INVALID_PARAMETER},      // overlong
                    RefusedCase{"\xED\xA0\x80", 16, ERROR_INVALID_PARAMETER},  // surrogate
                    RefusedCase{"\xF4\x90\x80\x80", 0, ERROR_INVALID_PARAMETER},  // past U+10FFFF
                    RefusedCase{"\xFF", 0, ERROR_INVALID_PARAMETER},
                    RefusedCase{"\xF0\x9D\x84\x9E", 1, ERROR_INSUFFICIENT_BUFFER},
                    RefusedCase{"four", 3, ERROR_INSUFFICIENT_BUFFER}));

// Covers a source length of zero, a null source, and a null destination that claims room for 4
// units. The last error is reset before each call, so each has to set the code itself.
TEST(MultiByteToWideChar, RefusesArgumentsItCannotServe) {
    char16_t wide[4];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "x", 0, wide, 4), 0);  // nothing to convert
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "x", 1, nullptr, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
