// The system's text for an error code, as Java gets it.

#include "natives.h"

namespace {

using fake::Service;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Put in the cache before a call. It differs from the thread's code below, so a native that mixes
// up the two places is caught.
constexpr DWORD kEarlierFailure = ERROR_IO_DEVICE;
// The thread's own code when it asks for a text: asking changes neither it nor the cache.
constexpr DWORD kThreadsCode = ERROR_NOT_READY;

// One text as the platform holds it and as Java must receive it. The code is a jint because that
// is what Java passes.
struct MessageCase {
    const char* name;
    jint code;
    std::string systemText;  // in the ANSI code page (Windows-1252 on the fake system)
    std::u16string javaText;
};

// 3002 bytes with the line break, so that a text cut to a smaller fixed buffer would show.
std::string longText() { return std::string(3000, 'x') + "\r\n"; }

// In the converted text, byte 0xE4 becomes U+00E4, 0x96 becomes U+2013 and 0x80 becomes U+20AC.
// The last two differ from their byte values, so merely widening each byte would fail.
const MessageCase kMessages[] = {
    {"LineBreakKept", ERROR_ACCESS_DENIED, "Access is denied.\r\n", u"Access is denied.\r\n"},
    {"InsertMarkerKept", ERROR_FILENAME_EXCED_RANGE, "%1 is too long.\r\n", u"%1 is too long.\r\n"},
    {"AnsiTextConverted", ERROR_NOT_READY, "Das Ger\xe4t ist nicht bereit \x96 \x80\r\n",
     u"Das Ger\u00e4t ist nicht bereit \u2013 \u20ac\r\n"},
    // HRESULT-style codes are negative as a Java int and go to the platform bit for bit.
    {"NegativeCode", static_cast<jint>(0x80070005u), "Access is denied.\r\n",
     u"Access is denied.\r\n"},
    {"LongText", ERROR_GEN_FAILURE, longText(), std::u16string(3000, u'x') + u"\r\n"},
};

class MessageText : public NativesTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageText, ReachesJavaAsTheSystemWordsItAndTheBufferIsFreed) {
    const MessageCase& c = GetParam();
    device.setMessage(static_cast<DWORD>(c.code), c.systemText);
    cacheCode(kEarlierFailure);
    SetLastError(kThreadsCode);
    // Each call into the host now spoils the thread's code, so kThreadsCode is still there at the
    // end only if the native puts it back after its last host call.
    host.overwriteLastErrorOnEveryCall(ERROR_BAD_COMMAND);
    jstring message = natives.errorMessage(c.code);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(host.text(message), c.javaText);
    const auto asked = device.callsOf(Service::FormatMessageA);
    ASSERT_THAT(asked, SizeIs(1));
    // Compared as a DWORD: the negative jint of 0x80070005 must arrive with the same 32 bits.
    EXPECT_EQ(asked[0].value, static_cast<DWORD>(c.code));
    EXPECT_THAT(device.callsOf(Service::LocalFree), SizeIs(1));
    EXPECT_EQ(GetLastError(), kThreadsCode);
    EXPECT_EQ(cachedCode(), static_cast<jint>(kEarlierFailure));
}

// The row's name becomes part of the test's name, so it must be unique and made of characters that
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Texts, MessageText, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.name); });

using ErrorMessage = NativesTest;

// Code 0 is answered without the platform, so there is no lookup and no buffer to free.
TEST_F(ErrorMessage, NoErrorHasNoTextAndAsksNothing) {
    EXPECT_EQ(natives.errorMessage(ERROR_SUCCESS), nullptr);
    EXPECT_THAT(device.calls(), IsEmpty());
}

// The system's own lookup fails there (ERROR_MR_MID_NOT_FOUND on Windows), which no native
// call of the caller's did.
TEST_F(ErrorMessage, CodeWithoutTextGivesNullFreesNothingAndKeepsBothCodes) {
    // Run with 0 as well, because a thread without an error must not come out with the code of the
    // failed lookup.
    for (const DWORD threadsCode : {ERROR_SUCCESS, kThreadsCode}) {
        cacheCode(kEarlierFailure);
        SetLastError(threadsCode);
        EXPECT_EQ(natives.errorMessage(ERROR_IO_DEVICE), nullptr);
        EXPECT_THAT(device.callsOf(Service::FormatMessageA), SizeIs(1));
        // The lookup failed and handed over no buffer, so there is nothing to free.
        EXPECT_THAT(device.callsOf(Service::LocalFree), IsEmpty());
        EXPECT_EQ(GetLastError(), threadsCode);
        EXPECT_EQ(cachedCode(), static_cast<jint>(kEarlierFailure));
    }
}

// The exception stays pending for Java to see, and the system's buffer must be freed on this path
// as well.
TEST_F(ErrorMessage, StringTheHostCannotMakeGivesNullWithItsExceptionAndTheBufferFreed) {
    device.setMessage(ERROR_ACCESS_DENIED, "Access is denied.\r\n");
    host.refuse(fake::Refusable::NewString);
    EXPECT_EQ(natives.errorMessage(ERROR_ACCESS_DENIED), nullptr);
    EXPECT_EQ(host.takeException(), fake::kOutOfMemoryError);
    EXPECT_THAT(device.callsOf(Service::LocalFree), SizeIs(1));
}

TEST_F(ErrorMessage, TextThatCannotBeConvertedGivesNullAndTheBufferFreed) {
    device.setMessage(ERROR_ACCESS_DENIED, "Access is denied.\r\n");
    // The lookup succeeds and the step after it fails. The code of that failure must reach neither
    // the thread nor the cache, as the last two checks show.
    device.fail(Service::MultiByteToWideChar, ERROR_INVALID_PARAMETER);
    cacheCode(kEarlierFailure);
    SetLastError(kThreadsCode);
    EXPECT_EQ(natives.errorMessage(ERROR_ACCESS_DENIED), nullptr);
    EXPECT_THAT(device.callsOf(Service::LocalFree), SizeIs(1));
    EXPECT_EQ(GetLastError(), kThreadsCode);
    EXPECT_EQ(cachedCode(), static_cast<jint>(kEarlierFailure));
}

}  // namespace
