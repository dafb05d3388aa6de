// Port names in the JVM's modified UTF-8, converted and opened.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/posix/port_name.h"
#include "pty_pair.h"

namespace {

using serovix::posix::standard_utf8;

// `what` names the row in failures and in the test's name. The texts are std::string because one
// expected result contains a zero byte, which a C string could not carry.
struct NameCase {
    const char* what;
    std::string modified;
    std::string standard;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.what; }

class StandardUtf8 : public testing::TestWithParam<NameCase> {};

// Rows with the same text on both sides check that the bytes pass through unchanged.
TEST_P(StandardUtf8, ConvertsWhatOnlyModifiedUtf8WritesThatWay) {
    EXPECT_EQ(standard_utf8(GetParam().modified), GetParam().standard);
}

// U+1F50C (electric plug) is D83D DD0C; U+10000 is D800 DC00; U+10FFFF is DBFF DFFF.
const std::string kPlug = "\xed\xa0\xbd\xed\xb4\x8c";
// The pair combines as 0x10000 + (0x3D << 10) + 0x10C = 0x1F50C, where 0x3D and 0x10C are the
// offsets of D83D and DD0C from D800 and DC00.
const std::string kPlugUtf8 = "\xf0\x9f\x94\x8c";
// The halves on their own build the rows whose surrogates form no pair; those must come out as
// they went in.
const std::string kHighOfPlug = "\xed\xa0\xbd";
const std::string kLowOfPlug = "\xed\xb4\x8c";

// In the NUL row the literal is split before "b", since "\x80b" would be read as one longer hex
// escape, and the expected text gives its length of 3 so that it does not end at its zero byte.
INSTANTIATE_TEST_SUITE_P(
    Table, StandardUtf8,
    testing::Values(
        NameCase{"plain name", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        NameCase{"empty", "", ""},
        NameCase{"two and three bytes stay", "/dev/p\xc3\xa9-\xe2\x82\xac",
                 "/dev/p\xc3\xa9-\xe2\x82\xac"},
        NameCase{"surrogate pair", "/tmp/port-" + kPlug, "/tmp/port-" + kPlugUtf8},
        NameCase{"pairs back to back", kPlug + kPlug + "x", kPlugUtf8 + kPlugUtf8 + "x"},
        NameCase{"first supplementary", "\xed\xa0\x80\xed\xb0\x80", "\xf0\x90\x80\x80"},
        NameCase{"last supplementary", "\xed\xaf\xbf\xed\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        NameCase{"NUL", std::string("a\xc0\x80" "b"), std::string("a\0b", 3)},
        NameCase{"lone high surrogate", "a" + kHighOfPlug + "b", "a" + kHighOfPlug + "b"},
        NameCase{"lone low surrogate", "a" + kLowOfPlug, "a" + kLowOfPlug},
        NameCase{"low before high", kLowOfPlug + kHighOfPlug, kLowOfPlug + kHighOfPlug},
        NameCase{"high cut short", "a\xed\xa0", "a\xed\xa0"},
        NameCase{"high then cut short low", kHighOfPlug + "\xed\xb4", kHighOfPlug + "\xed\xb4"},
        NameCase{"C0 without 80", "a\xc0", "a\xc0"},
        NameCase{"standard four bytes stay", kPlugUtf8, kPlugUtf8},
        NameCase{"bytes of no encoding stay", "\xff\xfe\x80", "\xff\xfe\x80"}),
    [](const testing::TestParamInfo<NameCase>& info) {
        std::string name = info.param.what;
        // gtest allows only letters, digits and underscores here, so "C0 without 80" becomes
        // "C0_without_80". Row names must stay distinct after this change.
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A folder of links to a pty's slave, under names the JVM hands over in modified UTF-8.
class LinkedPort : public testing::Test {
protected:
    // mkdtemp writes the final folder name into folder_ itself, so link_ can only be built
    // afterwards.
    void SetUp() override {
        ASSERT_NE(mkdtemp(folder_.data()), nullptr);
        link_ = folder_ + "/port-" + kPlugUtf8;
        ASSERT_EQ(symlink(pty_.port_name(), link_.c_str()), 0);
    }
    void TearDown() override {
        // The link goes first, because rmdir removes only an empty folder.
        unlink(link_.c_str());
        rmdir(folder_.c_str());
    }

    PtyPair pty_;
    std::string folder_ = "/tmp/serovix-names-XXXXXX";
    std::string link_;
};

// The link on disk bears the four-byte form, so the open succeeds only if the surrogate pair is
// converted on the way.
TEST_F(LinkedPort, OpensByItsNameFromTheJvm) {
    const std::string from_jvm = folder_ + "/port-" + kPlug;
    const HANDLE port = open_port_by_name(from_jvm.c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(port));
}

// No file name holds a NUL, so a name with one names no device, least of all the one its first
// part names.
TEST_F(LinkedPort, NameWithNulIsNotFound) {
    // The C0 80 pair holds no zero byte, so c_str() hands over the entire name and the NUL appears
    // only on conversion.
    const std::string from_jvm = link_ + "\xc0\x80";
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(open_port_by_name(from_jvm.c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
