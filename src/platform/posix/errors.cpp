// The thread's last error, the errno-to-Windows-code mapping, the message texts and the
// conversion of those texts to UTF-16.

#include "errors.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "utf8.h"

namespace serovix::posix {

namespace {

using namespace utf8;

// The services set it only on failure, as kernel32's do: a success leaves the code of an
// earlier failure in place. The natives set it themselves, through SetLastError.
thread_local DWORD last_error = ERROR_SUCCESS;

struct Message {
    DWORD code;
    const char* text;
};

// One sentence each, ending in CR LF like the system's own texts.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, "The operation succeeded.\r\n"},
    {ERROR_INVALID_FUNCTION, "The function is not valid for this device.\r\n"},
    {ERROR_FILE_NOT_FOUND, "No device or file has the given name.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The path to the device does not exist.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many devices or files are open.\r\n"},
    {ERROR_ACCESS_DENIED, "Access to the device is denied, or another program is using it.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is not valid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for this operation.\r\n"},
    {ERROR_NOT_READY, "The device is not ready.\r\n"},
    {ERROR_BAD_COMMAND, "The device refused the command.\r\n"},
    {ERROR_GEN_FAILURE, "The device reported a general failure.\r\n"},
    {ERROR_NOT_SUPPORTED, "The device does not support this request.\r\n"},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid.\r\n"},
    {ERROR_SEM_TIMEOUT, "A wait for the device timed out.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small for the result.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The file name is too long.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, "There is no message text for this error code.\r\n"},
    {ERROR_OPERATION_ABORTED, "The operation was aborted: the port was closed or purged.\r\n"},
    {ERROR_IO_DEVICE, "The device reported an input or output error.\r\n"},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected.\r\n"},
};

const char* message_text(DWORD code) {
    for (const Message& message : kMessages)
        if (message.code == code) return message.text;
    return nullptr;
}

// An errno from a request the device does not implement.
bool device_lacks_request(ErrnoSite site) {
    return site == ErrnoSite::LineState || site == ErrnoSite::ModemLines;
}

// The lead byte of a multi-byte UTF-8 sequence: which bits mark it, how many continuation
// bytes follow, and the least value the sequence may encode (anything less is overlong).
struct SequenceForm {
    unsigned char mask;
    unsigned char pattern;
    int continuations;
    char32_t least;
};

constexpr SequenceForm kSequenceForms[] = {
    {0xE0, 0xC0, 1, 0x80},
    {0xF0, 0xE0, 2, 0x800},
    {0xF8, 0xF0, 3, 0x10000},
};
constexpr char32_t kAsciiEnd = 0x80;
constexpr char32_t kLastCodePoint = 0x10FFFF;

// Decodes the sequence at `next`, moving past it; nothing when it is not well-formed UTF-8.
std::optional<char32_t> decode_code_point(const unsigned char*& next, const unsigned char* end) {
    const unsigned char lead = *next++;
    if (lead < kAsciiEnd) return lead;
    for (const SequenceForm& form : kSequenceForms) {
        if ((lead & form.mask) != form.pattern) continue;
        char32_t value = lead & static_cast<unsigned char>(~form.mask);
        for (int i = 0; i < form.continuations; ++i, ++next) {
            if (next == end || (*next & kContinuationMask) != kContinuationPattern)
                return std::nullopt;
            value = (value << kBitsPerContinuation) | (*next & kContinuationBits);
        }
        const bool surrogate = value >= kFirstHighSurrogate && value <= kLastSurrogate;
        if (value < form.least || value > kLastCodePoint || surrogate) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// The UTF-16 length of UTF-8 `text`, also stored at `out` unless that is null; nothing when
// the text is not well-formed.
std::optional<size_t> utf8_to_utf16(const unsigned char* text, size_t length, WCHAR* out) {
    const unsigned char* const end = text + length;
    size_t units = 0;
    for (const unsigned char* next = text; next != end;) {
        const std::optional<char32_t> point = decode_code_point(next, end);
        if (!point) return std::nullopt;
        if (*point < kFirstSupplementary) {
            if (out != nullptr) out[units] = static_cast<WCHAR>(*point);
            ++units;
            continue;
        }
        const char32_t offset = *point - kFirstSupplementary;
        if (out != nullptr) {
            out[units] = static_cast<WCHAR>(kFirstHighSurrogate + (offset >> kBitsPerSurrogate));
            out[units + 1] = static_cast<WCHAR>(kFirstLowSurrogate + (offset & kSurrogateBits));
        }
        units += 2;
    }
    return units;
}

DWORD no_text(DWORD code) {
    fail(code);
    return 0;
}

int no_conversion(DWORD code) {
    fail(code);
    return 0;
}

}  // namespace

DWORD code_for_errno(int err, ErrnoSite site) {
    const bool at_open = site == ErrnoSite::Open;
    switch (err) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENODEV:
    case ENXIO:
        // No such device at open; on an open port, the device has gone.
        return at_open ? ERROR_FILE_NOT_FOUND : ERROR_DEVICE_NOT_CONNECTED;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
        return ERROR_ACCESS_DENIED;
    case EWOULDBLOCK:
        // flock's answer when another opener holds the device.
        return at_open ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTTY:
        return device_lacks_request(site) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_FUNCTION;
    case EOPNOTSUPP:
        // cdc-acm's answer to a break on a device that cannot send one.
        return device_lacks_request(site) ? ERROR_NOT_SUPPORTED : ERROR_GEN_FAILURE;
    case EINVAL:
        return site == ErrnoSite::ModemLines ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER;
    case EIO:
        // A terminal whose device has gone: its node may linger a moment (a USB adapter's) or as
        // long as someone holds it (a pseudo-terminal's), but there is no port behind it, as
        // Windows says of an unplugged one. Once open, it has been hung up.
        return at_open ? ERROR_FILE_NOT_FOUND : ERROR_DEVICE_NOT_CONNECTED;
    case ETIMEDOUT:
        return ERROR_SEM_TIMEOUT;
    default:
        return ERROR_GEN_FAILURE;
    }
}

BOOL fail(DWORD code) {
    last_error = code;
    return FALSE;
}

BOOL fail_errno(int err, ErrnoSite site) { return fail(code_for_errno(err, site)); }

}  // namespace serovix::posix

using serovix::posix::no_conversion;
using serovix::posix::no_text;

DWORD GetLastError() { return serovix::posix::last_error; }

void SetLastError(DWORD errorCode) { serovix::posix::last_error = errorCode; }

// Our texts hold no insert markers, so the arguments and FORMAT_MESSAGE_IGNORE_INSERTS change
// nothing; they are in English whatever the language asked for.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                     va_list*) {
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr)
        return no_text(ERROR_INVALID_PARAMETER);
    const char* const text = serovix::posix::message_text(messageId);
    if (text == nullptr) return no_text(ERROR_MR_MID_NOT_FOUND);
    const size_t length = std::strlen(text);
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) == 0) {
        if (size <= length) return no_text(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(buffer, text, length + 1);
        return static_cast<DWORD>(length);
    }
    // `size` is then the least number of characters to allocate.
    auto* const copy = static_cast<char*>(std::malloc(length + 1 > size ? length + 1 : size));
    if (copy == nullptr) return no_text(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(copy, text, length + 1);
    *reinterpret_cast<LPSTR*>(buffer) = copy;
    return static_cast<DWORD>(length);
}

HLOCAL LocalFree(HLOCAL mem) {
    std::free(mem);
    return nullptr;
}

// The ANSI code page is UTF-8 on the systems we run on.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount,
                        LPWSTR wideCharStr, int wideCharCount) {
    const bool bad_arguments = codePage != CP_ACP || flags != 0 || multiByteStr == nullptr ||
                               multiByteCount == 0 || multiByteCount < -1 || wideCharCount < 0 ||
                               (wideCharCount > 0 && wideCharStr == nullptr);
    if (bad_arguments) return no_conversion(ERROR_INVALID_PARAMETER);
    // -1: up to and including the terminating NUL.
    const size_t bytes = multiByteCount == -1 ? std::strlen(multiByteStr) + 1
                                              : static_cast<size_t>(multiByteCount);
    const auto* const text = reinterpret_cast<const unsigned char*>(multiByteStr);
    const std::optional<size_t> needed = serovix::posix::utf8_to_utf16(text, bytes, nullptr);
    if (!needed || *needed > static_cast<size_t>(INT_MAX))
        return no_conversion(ERROR_INVALID_PARAMETER);
    if (wideCharCount == 0) return static_cast<int>(*needed);
    if (*needed > static_cast<size_t>(wideCharCount))
        return no_conversion(ERROR_INSUFFICIENT_BUFFER);
    serovix::posix::utf8_to_utf16(text, bytes, wideCharStr);
    return static_cast<int>(*needed);
}
