// Serovix.dll as a JVM meets it: loaded with LoadLibrary, each native found by its JNI name and
// called through a JNI host of our own, on a COM port whose other end this program holds too.
//
//   serovix_dll_tests <port> <peer port>      e.g. \\.\COM7 \\.\COM8, the two ends of one pair
//
// Prints FAIL for each failed check and SKIP where Wine cannot show what Windows does, and exits
// non-zero when any check failed.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dll_natives.h"
#include "fake_jni_host.h"
#include "quelmar_io_Serovix.h"

namespace {

// Checks the DLL end to end over a real pair of ports. main loads it, resolves its natives, opens
// the peer end, then runs the cases of kCases in order, passing each the same Rig. Most cases open
// the port through an OpenPort, call the natives through Serovix, watch or feed the other end
// through the peer handle, and give their findings to Report. The peer, the JNI host and the
// thread's last error are shared by all cases, so OpenPort empties both ends on opening, and a
// case reads the last error before any other call can change it.
constexpr jlong kNoPort = -1;
// What putSerial returns when the byte went out, and it and getSerial when none moved.
constexpr jint kByteSent = 1;
// getSerial returns a byte as 0 to 255, so -1 cannot be mistaken for the byte 0xFF.
constexpr jint kNoByteMoved = -1;
constexpr jint kNoModemStatus = -1;
// The cases that use it expect ERROR_FILE_NOT_FOUND, so the machine running them must have no port
// of this name.
constexpr const char* kMissingPort = R"(\\.\COM33)";

// Long enough that nothing on a loaded machine reaches it; short enough to fail a hang.
constexpr DWORD kPatientMs = 5000;
// A wait the checks measure: timeouts that must run out.
constexpr DWORD kShortMs = 300;
// Lets a measured wait end early by the system timer's granularity.
constexpr ULONGLONG kTimerSlackMs = 50;
// How long the peer waits for bytes still on their way before taking what it has, and how
// many it takes at a time.
constexpr DWORD kPeerWaitMs = 2000;
// An upper limit for one ReadFile of the peer. With no byte count to stop at, a read that cannot
// fill the chunk lasts the whole kPeerWaitMs.
constexpr DWORD kPeerChunk = 65536;
constexpr DWORD kPollMs = 10;

// Both ends run at this speed, 8N1.
constexpr jint kBaudRate = 115200;
constexpr jint kDataBits = 8;

// Where getSerialParams reports the handshake flags, and the flags for XON/XOFF flow control.
constexpr size_t kHandshakeFlags = 4;
// A bit to be combined with the next one: a port with XON/XOFF on in both directions reports 8 | 4
// = 12.
constexpr jint kHandshakeXonXoffOut = 8;
constexpr jint kHandshakeXonXoffIn = 4;
// Has two uses: as an argument it tells setSerialParams to switch handshaking off, and as a result
// it is what getSerialParams reports when no flag is on.
constexpr jint kAllHandshakingOff = 0;
constexpr jint kKeepHandshaking = 1;
// Passed to setSerialParams for baud rate, data bits, stop bits or parity, it leaves that setting
// as the port has it.
constexpr jint kUnchanged = -1;
constexpr jint kNoSuchEscapeFunction = 0;
// Codes with the application bit set are never the system's own, so it has no text for them.
constexpr DWORD kCodeWithoutText = APPLICATION_ERROR_MASK | 1;

// Goes through intptr_t so that the integer has the width of a pointer before it becomes one.
// kNoPort, -1, turns into INVALID_HANDLE_VALUE this way.
HANDLE toHandle(jlong port) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(port)); }


// The natives as the Java class offers them, each called with the host's environment.
class Serovix {
public:
    // Keeps references, not copies: the table and the host must outlive this object, and the DLL
    // must stay loaded while it is in use.
    Serovix(const DllNatives& natives, FakeJniHost& host) : natives_(natives), host_(host) {}

    jlong openSerialPort(const std::string& name) {
        return natives_.openSerialPort(env(), kClass, host_.newString(name));
    }
    jboolean closePort(jlong port) { return natives_.closePort(env(), kClass, port); }
    jint getLastError() { return natives_.getLastError(env(), kClass); }
    // An absent value stands for the null the native returned, so a case can tell "no text" from
    // an empty text. The cast to jint keeps the code's bits, which is all the native needs.
    std::optional<std::wstring> errorMessage(DWORD code) {
        const jstring message = natives_.errorMessage(env(), kClass, static_cast<jint>(code));
        if (message == nullptr) return std::nullopt;
        return host_.chars(message);
    }
    jboolean setSerialParams(jlong port, jint baudRate, jint dataBits, jint stopBits, jint parity,
                             jint handshake) {
        return natives_.setSerialParams(env(), kClass, port, baudRate, dataBits, stopBits, parity,
                                        handshake);
    }
    std::optional<std::vector<jint>> getSerialParams(jlong port) {
        return ints(natives_.getSerialParams(env(), kClass, port));
    }
    // Takes the values in the order of COMMTIMEOUTS: read interval, read multiplier, read
    // constant, write multiplier, write constant. {50, 10, 1000, 5, 500} thus gives a read of 8
    // bytes 8 * 10 + 1000 = 1080 ms in all. at() throws when a list has fewer than five values.
    jboolean setSerialTimeouts(jlong port, const std::vector<jint>& t) {
        return natives_.setSerialTimeouts(env(), kClass, port, t.at(0), t.at(1), t.at(2), t.at(3),
                                          t.at(4));
    }
    std::optional<std::vector<jint>> getSerialTimeouts(jlong port) {
        return ints(natives_.getSerialTimeouts(env(), kClass, port));
    }
    jboolean setDtrRts(jlong port, bool dtr, bool rts) {
        return natives_.setDtrRts(env(), kClass, port, dtr ? JNI_TRUE : JNI_FALSE,
                                  rts ? JNI_TRUE : JNI_FALSE);
    }
    jboolean escapeComm(jlong port, jint code) {
        return natives_.escapeComm(env(), kClass, port, code);
    }
    jint getSerialModemStatus(jlong port) {
        return natives_.getSerialModemStatus(env(), kClass, port);
    }
    jint writeSerial(jlong port, jbyteArray data, jint offset, jint length) {
        return natives_.writeSerial(env(), kClass, port, data, offset, length);
    }
    jint readSerial(jlong port, jbyteArray buffer, jint offset, jint length) {
        return natives_.readSerial(env(), kClass, port, buffer, offset, length);
    }
    jint putSerial(jlong port, jbyte value) {
        return natives_.putSerial(env(), kClass, port, value);
    }
    jint getSerial(jlong port) { return natives_.getSerial(env(), kClass, port); }
    jboolean flushSerial(jlong port) { return natives_.flushSerial(env(), kClass, port); }
    jboolean purgeSerialPort(jlong port, DWORD flags) {
        return natives_.purgeSerialPort(env(), kClass, port, static_cast<jint>(flags));
    }

private:
    // The natives are static; none looks at the class it is handed.
    static constexpr jclass kClass = nullptr;

    JNIEnv* env() { return host_.env(); }
    // Looks for null before asking the host, so that a native that failed shows up in the report
    // as "null" instead of as a use of a null reference.
    std::optional<std::vector<jint>> ints(jintArray array) const {
        if (array == nullptr) return std::nullopt;
        return host_.ints(array);
    }

    const DllNatives& natives_;
    FakeJniHost& host_;
};

// Makes a text fit for one line of plain ASCII output: "Done." with its line end is shown as
// Done.\r\n, and a character outside printable ASCII becomes a question mark. Two different texts
// can look the same here, so comparisons are made on the original strings.
std::string printable(const std::wstring& text) {
    std::string shown;
    for (const wchar_t c : text) {
        if (c == L'\r')
            shown += "\\r";
        else if (c == L'\n')
            shown += "\\n";
        else
            shown += (c >= L' ' && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return shown;
}

// Each value is followed by a comma, and the last comma is then overwritten by the closing brace:
// 9600 and 8 give "{9600,8," and finally "{9600,8}". An absent list, which is how a null from a
// native arrives here, is shown as "null".
template <typename Values>
std::string printable(const std::optional<Values>& values) {
    if (!values) return "null";
    std::string shown = "{";
    for (const auto value : *values) shown += std::to_string(value) + ",";
    shown.back() = '}';
    return shown;
}

// The outcome of the checks, one case at a time.
class Report {
public:
    // Keeps the pointer, not a copy, so the name must live until the next begin; the names in
    // kCases are literals and do. The result of the whole run, failed_, is left alone, so a later
    // good case cannot hide an earlier failure.
    void begin(const char* testCase) {
        testCase_ = testCase;
        caseChecked_ = caseFailed_ = false;
    }
    // Records and goes on: a failed check does not end the case, so a case must return by itself
    // when what follows depends on the check.
    void check(bool ok, const std::string& what) {
        caseChecked_ = true;
        if (ok) return;
        std::printf("FAIL: %s: %s\n", testCase_, what.c_str());
        caseFailed_ = failed_ = true;
    }
    // Both sides are widened to long long, so a jint can be compared with a DWORD, a size_t or a
    // bool without a mixed-sign comparison. A jint of -1 stays -1 and does not equal MAXDWORD,
    // 4294967295; cast such a constant to jint first.
    template <typename Actual, typename Expected>
    void checkEqual(const std::string& what, Actual actual, Expected expected) {
        const auto got = static_cast<long long>(actual);
        const auto wanted = static_cast<long long>(expected);
        check(got == wanted,
              what + ": got " + std::to_string(got) + ", expected " + std::to_string(wanted));
    }
    // An absent result differs from every expected list, so a native that returned null fails here
    // and needs no check of its own.
    template <typename Values>
    void checkValues(const std::string& what, const std::optional<Values>& actual,
                     const Values& expected) {
        check(actual == expected, what + ": got " + printable(actual) + ", expected " +
                                      printable(std::optional<Values>(expected)));
    }
    // Does not count as a check. A case that skips some of its rows and checks others can still
    // pass, as lineSettings does on Wine.
    void skip(const std::string& why) { std::printf("SKIP: %s: %s\n", testCase_, why.c_str()); }
    // A case skipped as a whole passes nothing.
    void end() {
        if (caseChecked_ && !caseFailed_) std::printf("PASS: %s\n", testCase_);
        // Flushed after each case, so the results so far are not lost in the buffer if a later
        // case hangs or crashes the process.
        std::fflush(stdout);
    }
    bool failed() const { return failed_; }

private:
    const char* testCase_ = "";
    bool caseChecked_ = false;
    bool caseFailed_ = false;
    bool failed_ = false;
};

// Wine's ntdll exports wine_get_version and the one of Windows does not. GetModuleHandle adds no
// reference to the module, so there is nothing to release.
bool runningOnWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// getLastError lets the thread's live code win over the cached one; clearing the live code first
// leaves only what the native's own platform calls set.
void clearThreadError() { SetLastError(ERROR_SUCCESS); }

// Everything a case needs: the natives, the port's name and the other end of the pair, which
// this program drives with kernel32 directly.
struct Rig {
    // References to objects in main, which outlive the Rig. The peer handle is borrowed as well:
    // main opens it before the first case and closes it after the last, and a case must not close
    // it.
    Serovix& serovix;
    FakeJniHost& host;
    Report& report;
    std::string portName;
    HANDLE peer;
    bool onWine;

    // A short write is a failed check too: the peer's write timeout can end WriteFile successfully
    // with fewer bytes than asked for.
    void peerSend(const std::vector<BYTE>& bytes) {
        DWORD written = 0;
        const BOOL ok =
            WriteFile(peer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        report.check(ok && written == bytes.size(),
                     "the peer sends " + std::to_string(bytes.size()) + " bytes");
    }

    // Up to `count` bytes, ending when they are in or when the peer waited in vain.
    std::vector<BYTE> peerReceive(size_t count) const {
        // Never asks for more than is still wanted, so bytes beyond the count stay queued for the
        // next call. For 20000 bytes of which 12000 came before the peer's read timeout, the
        // second read asks for 8000. A read that brings nothing ends the loop, and the caller gets
        // a shorter vector rather than an error.
        std::vector<BYTE> received;
        std::vector<BYTE> chunk(kPeerChunk);
        while (received.size() < count) {
            const auto wanted =
                static_cast<DWORD>(std::min<size_t>(count - received.size(), chunk.size()));
            DWORD got = 0;
            if (!ReadFile(peer, chunk.data(), wanted, &got, nullptr) || got == 0) break;
            received.insert(received.end(), chunk.begin(), chunk.begin() + got);
        }
        return received;
    }
    // The limit is out of reach, so the loop ends only when a read fails or a whole kPeerWaitMs
    // passes without a byte. It therefore costs at least that wait when all goes well.
    std::vector<BYTE> peerReceiveEverything() const {
        return peerReceive(std::numeric_limits<size_t>::max());
    }
};

// Waits until `port` holds `count` received bytes, so that a check cannot race the relay.
bool waitForInput(HANDLE port, DWORD count) {
    const ULONGLONG deadline = GetTickCount64() + kPatientMs;
    COMSTAT status{};
    DWORD errors = 0;
    // ClearCommError comes first because it refreshes the status that the second condition looks
    // at. When it fails, the loop ends at once and the last count known decides the result, so a
    // broken handle does not use up the whole wait.
    while (ClearCommError(port, &errors, &status) && status.cbInQue < count &&
           GetTickCount64() < deadline)
        Sleep(kPollMs);
    return status.cbInQue >= count;
}

// Timeouts for setSerialTimeouts that end reads and writes after so many milliseconds in all.
std::vector<jint> totalTimeouts(DWORD readMs, DWORD writeMs) {
    // The interval and both multipliers are 0, so the length of a transfer does not matter:
    // totalTimeouts(300, 5000) gives {0, 0, 300, 0, 5000}, and a read of 1 byte or of 10 ends
    // after 300 ms at the latest. With no interval timeout a read does not end early at a pause
    // between bytes either.
    return {0, 0, static_cast<jint>(readMs), 0, static_cast<jint>(writeMs)};
}

// A port opened through the natives at 8N1 without handshaking, with patient timeouts
// and nothing left from earlier cases in either end, closed through the natives at scope end.
class OpenPort {
public:
    // Failure to open is reported here, so a case only has to test the object and return. The
    // settings are made anew each time because a port can keep those of an earlier case.
    explicit OpenPort(Rig& rig) : rig_(rig), port_(rig.serovix.openSerialPort(rig.portName)) {
        rig.report.check(port_ != kNoPort, "opening " + rig.portName);
        if (port_ == kNoPort) return;
        rig.report.check(rig.serovix.setSerialParams(port_, kBaudRate, kDataBits, ONESTOPBIT,
                                                     NOPARITY, kAllHandshakingOff),
                         "8N1 without handshaking");
        rig.report.check(
            rig.serovix.setSerialTimeouts(port_, totalTimeouts(kPatientMs, kPatientMs)),
            "patient timeouts");
        // Bytes an earlier case left behind would otherwise be read as this one's. Both ends are
        // purged because either can hold some, in its input or its output queue.
        PurgeComm(platform(), PURGE_RXCLEAR | PURGE_TXCLEAR);
        PurgeComm(rig.peer, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
    ~OpenPort() {
        if (port_ != kNoPort) rig_.serovix.closePort(port_);
    }
    // Two copies would close the same handle twice, and by then its value could belong to
    // something else.
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;

    explicit operator bool() const { return port_ != kNoPort; }
    jlong handle() const { return port_; }
    // For the few checks that look at the port past what the natives offer.
    HANDLE platform() const { return toHandle(port_); }
    // Hands the closing over to the case.
    jlong release() { return std::exchange(port_, kNoPort); }

private:
    // The destructor closes through this rig's natives, so an OpenPort must not outlive the Rig.
    Rig& rig_;
    jlong port_;
};

// The first values are 11, 48, 85, and the eighth is 7 * 37 + 11 = 270, cut to 14. Neighbours
// always differ, so a byte lost, doubled or moved shows up in a comparison.
std::vector<BYTE> pattern(size_t count) {
    std::vector<BYTE> bytes(count);
    // 37 is odd, so every 256 bytes in a row hold each value once, XON, XOFF, CR and LF among them.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(i * 37 + 11);
    return bytes;
}

// --- the cases ---

void missingPort(Rig& rig) {
    // The last error is read right after the open, before anything else can overwrite it. A port
    // that did open is closed again, so that the failed check leaves no handle behind.
    const jlong port = rig.serovix.openSerialPort(kMissingPort);
    rig.report.checkEqual(std::string("openSerialPort(") + kMissingPort + ")", port, kNoPort);
    rig.report.checkEqual("getLastError", rig.serovix.getLastError(), ERROR_FILE_NOT_FOUND);
    if (port != kNoPort) rig.serovix.closePort(port);
}

// Each native leaves the thread's own code describing that call, so an earlier failure on the
// thread is not reported after a later success or timeout; looking up a text changes nothing.
void threadCodeFollowsTheLastCall(Rig& rig) {
    // clearThreadError is not called anywhere in this case: a code left over from the failed open
    // is exactly what the later checks must not find.
    rig.report.checkEqual(std::string("openSerialPort(") + kMissingPort + ")",
                          rig.serovix.openSerialPort(kMissingPort), kNoPort);
    rig.report.checkEqual("getLastError", rig.serovix.getLastError(), ERROR_FILE_NOT_FOUND);
    // Asked twice, because reading the code must not use it up.
    rig.report.checkEqual("getLastError again", rig.serovix.getLastError(), ERROR_FILE_NOT_FOUND);
    rig.report.check(!rig.serovix.errorMessage(kCodeWithoutText), "no text for a code without one");
    rig.report.checkEqual("getLastError after looking up a text", rig.serovix.getLastError(),
                          ERROR_FILE_NOT_FOUND);

    OpenPort port(rig);
    if (!port) return;
    // MAXDWORD as a jint is -1. As read interval with both read totals 0, it makes a read return
    // at once with what has already arrived, here nothing.
    constexpr auto kAll = static_cast<jint>(MAXDWORD);
    rig.report.check(rig.serovix.setSerialTimeouts(port.handle(), {kAll, 0, 0, 0, 0}),
                     "timeouts that return at once");
    const jbyteArray buffer = rig.host.newByteArray(std::vector<jbyte>(8));
    rig.report.checkEqual("readSerial with nothing to read",
                          rig.serovix.readSerial(port.handle(), buffer, 0, 8), 0);
    rig.report.checkEqual("getLastError after the read", rig.serovix.getLastError(),
                          ERROR_SUCCESS);
    // Needs its own check since it has to tell "no byte" from a byte: it returns -1 where
    // readSerial returns a count of 0, and neither may leave an error code.
    rig.report.checkEqual("getSerial with nothing to read", rig.serovix.getSerial(port.handle()),
                          kNoByteMoved);
    rig.report.checkEqual("getLastError after getSerial", rig.serovix.getLastError(),
                          ERROR_SUCCESS);
}

void exclusiveOpen(Rig& rig) {
    if (rig.onWine) {
        rig.report.skip("Wine does not enforce share mode 0: a second open of a port succeeds");
        return;
    }
    // The first port must stay open until the second attempt is over, which its scope ensures.
    // This program holds both, so the refusal does not depend on another process.
    OpenPort first(rig);
    if (!first) return;
    const jlong second = rig.serovix.openSerialPort(rig.portName);
    rig.report.checkEqual("second openSerialPort", second, kNoPort);
    rig.report.checkEqual("getLastError", rig.serovix.getLastError(), ERROR_ACCESS_DENIED);
    if (second != kNoPort) rig.serovix.closePort(second);
}

void closeTwice(Rig& rig) {
    OpenPort opened(rig);
    if (!opened) return;
    // The case now owns the handle. Without the release, the destructor would close the port once
    // more after the two closes below.
    const jlong port = opened.release();
    clearThreadError();
    rig.report.checkEqual("closePort", rig.serovix.closePort(port), JNI_TRUE);
    rig.report.checkEqual("getLastError after closing", rig.serovix.getLastError(), ERROR_SUCCESS);
    // Nothing may open a handle between the two closes: Windows could give it the value just
    // freed, and the second close would then succeed on that other object.
    rig.report.checkEqual("second closePort", rig.serovix.closePort(port), JNI_FALSE);
    rig.report.checkEqual("getLastError after the second close", rig.serovix.getLastError(),
                          ERROR_INVALID_HANDLE);
}

std::wstring systemText(DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores the address of a buffer of its own
    // in this pointer, which is why the pointer's address is cast to LPWSTR. The text is copied
    // before LocalFree releases it. When there is no text the pointer stays null, which LocalFree
    // accepts, and the result is empty.
    LPWSTR text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring result = length > 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    return result;
}

void errorMessages(Rig& rig) {
    struct MessageCase {
        DWORD code;
        bool hasMessage;
    };
    const MessageCase cases[] = {
        {ERROR_SUCCESS, false},  // no error, so no text, without asking the system
        {ERROR_FILE_NOT_FOUND, true},    {ERROR_ACCESS_DENIED, true},
        {ERROR_INVALID_PARAMETER, true}, {kCodeWithoutText, false},
    };
    for (const MessageCase& c : cases) {
        const std::string what = "errorMessage(" + std::to_string(c.code) + ")";
        const std::optional<std::wstring> message = rig.serovix.errorMessage(c.code);
        if (!c.hasMessage) {
            rig.report.check(!message,
                             what + " is null, not \"" + printable(message.value_or(L"")) + "\"");
            continue;
        }
        // The expected text is asked of the system rather than written down here, so the case
        // works in whatever language the user has set.
        const std::wstring expected = systemText(c.code);
        rig.report.check(message == expected, what + " is \"" + printable(message.value_or(L"")) +
                                                  "\", the system says \"" + printable(expected) +
                                                  "\"");
        // The system ends its messages this way, and the native must pass them on without
        // trimming. Requiring more than two characters keeps a bare line end from passing as a
        // message.
        const std::wstring lineEnd = L"\r\n";
        rig.report.check(
            message && message->size() > lineEnd.size() &&
                message->compare(message->size() - lineEnd.size(), lineEnd.size(), lineEnd) == 0,
            what + " ends in CR LF");
    }
}

void lineSettings(Rig& rig) {
    // The expected data bits are kept apart from those passed in because they can differ: 9 and 4
    // go in and 8 is read back. The other three settings must come back as given.
    struct LineCase {
        jint baudRate, dataBits, stopBits, parity;
        jint dataBitsSet;
        bool wineDiffers;
    };
    constexpr const char* kWineDiffers =
        "Wine on a pseudo-terminal takes the setting but keeps 8 data bits without parity";
    const LineCase cases[] = {
        {115200, 8, ONESTOPBIT, NOPARITY, 8, false}, {9600, 8, TWOSTOPBITS, NOPARITY, 8, false},
        {19200, 9, ONESTOPBIT, NOPARITY, 8, false},  // data bits outside 5 to 8 become 8
        {57600, 4, TWOSTOPBITS, NOPARITY, 8, false}, {38400, 7, ONESTOPBIT, EVENPARITY, 7, true},
        {4800, 8, ONESTOPBIT, ODDPARITY, 8, true},
    };
    OpenPort port(rig);
    if (!port) return;
    for (const LineCase& c : cases) {
        const std::string what = "setSerialParams(" + std::to_string(c.baudRate) + ", " +
                                 std::to_string(c.dataBits) + ", " + std::to_string(c.stopBits) +
                                 ", " + std::to_string(c.parity) + ", 0)";
        // Only the rows with parity are left out on Wine; the others still run there, so the case
        // as a whole is checked on both systems.
        if (rig.onWine && c.wineDiffers) {
            rig.report.skip(what + ": " + kWineDiffers);
            continue;
        }
        rig.report.checkEqual(what,
                              rig.serovix.setSerialParams(port.handle(), c.baudRate, c.dataBits,
                                                          c.stopBits, c.parity, kAllHandshakingOff),
                              JNI_TRUE);
        rig.report.checkValues(
            "getSerialParams after " + what, rig.serovix.getSerialParams(port.handle()),
            std::vector<jint>{c.baudRate, c.dataBitsSet, c.stopBits, c.parity, kAllHandshakingOff});
    }

    // Known values that differ from the last row above, 4800 with odd parity. If the call asking
    // for no change kept something older or fell back to defaults, the list read back would not
    // match.
    const std::vector<jint> settings{9600, 8, TWOSTOPBITS, NOPARITY, kAllHandshakingOff};
    rig.report.check(rig.serovix.setSerialParams(port.handle(), settings[0], settings[1],
                                                 settings[2], settings[3], kAllHandshakingOff),
                     "setSerialParams(9600, 8, 2, 0, 0)");
    rig.report.checkEqual("setSerialParams(-1, -1, -1, -1, 1)",
                          rig.serovix.setSerialParams(port.handle(), kUnchanged, kUnchanged,
                                                      kUnchanged, kUnchanged, kKeepHandshaking),
                          JNI_TRUE);
    rig.report.checkValues("getSerialParams after asking for no change",
                           rig.serovix.getSerialParams(port.handle()), settings);
}

// The handshake flags getSerialParams reports, or none of its values when it gave null.
jint handshakeFlags(Rig& rig, jlong port) {
    // Not a possible combination of flags, so a null from getSerialParams fails the comparison
    // with 12 as well as the one with 0.
    constexpr jint kNoSettings = -1;
    const std::optional<std::vector<jint>> settings = rig.serovix.getSerialParams(port);
    return settings ? settings->at(kHandshakeFlags) : kNoSettings;
}

void handshakeSwitchedOff(Rig& rig) {
    OpenPort port(rig);
    if (!port) return;
    // The flow control is set past the natives, with the current DCB read first so that
    // SetCommState changes nothing but the two flags.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port.platform(), &dcb);
    dcb.fOutX = 1;
    dcb.fInX = 1;
    rig.report.check(SetCommState(port.platform(), &dcb),
                     "XON/XOFF flow control switched on with SetCommState");
    rig.report.checkEqual("handshake flags with XON/XOFF on", handshakeFlags(rig, port.handle()),
                          kHandshakeXonXoffOut | kHandshakeXonXoffIn);
    rig.report.checkEqual("setSerialParams(-1, -1, -1, -1, 0)",
                          rig.serovix.setSerialParams(port.handle(), kUnchanged, kUnchanged,
                                                      kUnchanged, kUnchanged, kAllHandshakingOff),
                          JNI_TRUE);
    rig.report.checkEqual("handshake flags after switching handshaking off",
                          handshakeFlags(rig, port.handle()), kAllHandshakingOff);
    // Looks at the port itself, so the case does not rest on getSerialParams alone. Should this
    // read fail, the DCB still holds the two flags set above and the check fails, as it should.
    GetCommState(port.platform(), &dcb);
    rig.report.check(!dcb.fOutX && !dcb.fInX, "the port's DCB has XON/XOFF off");
}

void timeoutsRoundTrip(Rig& rig) {
    const std::vector<jint> cases[] = {
        {-1, 0, 0, 0, 0},  // -1 is MAXDWORD and reads back as -1
        {0, 0, 0, 0, 0},
        {50, 10, 1000, 5, 500},
        {-1, -1, 2000, 0, -1},
    };
    OpenPort port(rig);
    if (!port) return;
    for (const std::vector<jint>& timeouts : cases) {
        // The list becomes part of the check's name: the third row is reported as
        // setSerialTimeouts{50,10,1000,5,500}.
        const std::string what = "setSerialTimeouts" + printable(std::optional(timeouts));
        rig.report.checkEqual(what, rig.serovix.setSerialTimeouts(port.handle(), timeouts),
                              JNI_TRUE);
        rig.report.checkValues("getSerialTimeouts after " + what,
                               rig.serovix.getSerialTimeouts(port.handle()), timeouts);
    }
}

void blockTransfer(Rig& rig) {
    struct BlockCase {
        jint arrayLength, offset, length;
    };
    // The first row is the smallest transfer, with no room around it. The second carries every
    // byte value once, with 7 bytes before it and 300 - 7 - 256 = 37 after it. The third is long
    // enough to arrive in parts, again with a margin on both sides.
    const BlockCase cases[] = {{1, 0, 1}, {300, 7, 256}, {20010, 3, 20000}};
    constexpr jbyte kUntouched = 0x5A;
    OpenPort port(rig);
    if (!port) return;
    for (const BlockCase& c : cases) {
        const std::string what = std::to_string(c.length) + " bytes at offset " +
                                 std::to_string(c.offset) + " of " + std::to_string(c.arrayLength);
        const std::vector<BYTE> bytes = pattern(static_cast<size_t>(c.length));
        // The filler around the block shows a wrong offset or length: what is sent must not
        // contain it, and after the read it must still be there.
        std::vector<jbyte> inArray(static_cast<size_t>(c.arrayLength), kUntouched);
        std::copy(bytes.begin(), bytes.end(), inArray.begin() + c.offset);

        const jbyteArray data = rig.host.newByteArray(inArray);
        rig.report.checkEqual("writeSerial of " + what,
                              rig.serovix.writeSerial(port.handle(), data, c.offset, c.length),
                              c.length);
        rig.report.check(rig.peerReceive(bytes.size()) == bytes,
                         "the peer receives exactly the " + what);

        rig.peerSend(bytes);
        const jbyteArray buffer = rig.host.newByteArray(
            std::vector<jbyte>(static_cast<size_t>(c.arrayLength), kUntouched));
        jint received = 0;
        // readSerial may return less than asked for, so each round goes on where the last one
        // ended: after 12000 of 20000 bytes at offset 3, the next asks for 8000 at offset 12003. A
        // count of 0 or below ends the loop, and the check after it reports the shortfall.
        while (received < c.length) {
            const jint count = rig.serovix.readSerial(port.handle(), buffer, c.offset + received,
                                                      c.length - received);
            if (count <= 0) break;
            received += count;
        }
        rig.report.checkEqual("bytes readSerial received of " + what, received, c.length);
        // One comparison covers both the bytes received and the filler around them, since the
        // buffer must now equal the array that was sent.
        rig.report.check(rig.host.bytes(buffer) == inArray, "readSerial fills exactly the " + what);
    }
}

void singleBytes(Rig& rig) {
    // Values that a text mode, flow control or a sign error would change: NUL, LF, CR, XON (0x11),
    // XOFF (0x13), and both sides of the sign bit.
    const BYTE values[] = {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0x80, 0xFF};
    OpenPort port(rig);
    if (!port) return;
    for (const BYTE value : values) {
        const std::string what = "byte " + std::to_string(value);
        rig.report.checkEqual("putSerial of " + what,
                              rig.serovix.putSerial(port.handle(), static_cast<jbyte>(value)),
                              kByteSent);
        rig.report.check(rig.peerReceive(1) == std::vector<BYTE>{value},
                         "the peer receives " + what);
        rig.peerSend({value});
        // The expected value is unsigned: for 0xFF getSerial must give 255. A byte widened with
        // its sign would come back as -1, the value for no byte at all.
        rig.report.checkEqual("getSerial of " + what, rig.serovix.getSerial(port.handle()), value);
    }
}

void readTimesOut(Rig& rig) {
    OpenPort port(rig);
    if (!port) return;
    // Only the read timeout is short; OpenPort has just purged the input and nobody sends, so the
    // read has nothing to end it but the timeout.
    rig.serovix.setSerialTimeouts(port.handle(), totalTimeouts(kShortMs, kPatientMs));
    constexpr jbyte kUntouched = 0x5A;
    const std::vector<jbyte> untouched(10, kUntouched);
    const jbyteArray buffer = rig.host.newByteArray(untouched);

    // Clears what earlier calls left, so that a code found after the read comes from the read
    // itself.
    clearThreadError();
    const ULONGLONG start = GetTickCount64();
    rig.report.checkEqual(
        "readSerial with nothing to read",
        rig.serovix.readSerial(port.handle(), buffer, 0, static_cast<jint>(untouched.size())), 0);
    const ULONGLONG waited = GetTickCount64() - start;
    rig.report.checkEqual("getLastError after the read timed out", rig.serovix.getLastError(),
                          ERROR_SUCCESS);
    // Passes from 250 ms, which is 300 less the slack, up to but not including 5000. The lower end
    // catches a read that does not wait, the upper one a read that ignores the short timeout.
    rig.report.check(waited + kTimerSlackMs >= kShortMs && waited < kPatientMs,
                     "readSerial waits for the read timeout, " + std::to_string(kShortMs) +
                         " ms: it waited " + std::to_string(waited) + " ms");
    rig.report.check(rig.host.bytes(buffer) == untouched, "a timed-out read leaves the array");

    clearThreadError();
    rig.report.checkEqual("getSerial with nothing to read", rig.serovix.getSerial(port.handle()),
                          kNoByteMoved);
    rig.report.checkEqual("getLastError after getSerial timed out", rig.serovix.getLastError(),
                          ERROR_SUCCESS);
}

// Nobody reads the peer, so the pair's buffers fill up and then nothing more can go out.
void writeCutByTimeouts(Rig& rig) {
    OpenPort port(rig);
    if (!port) return;
    // Here the write timeout is the short one. Each call that gets stuck costs kShortMs, which
    // keeps the filling loops below brief.
    rig.serovix.setSerialTimeouts(port.handle(), totalTimeouts(kPatientMs, kShortMs));
    constexpr jint kMoreThanThePairHolds = 200000;
    const std::vector<BYTE> bytes = pattern(kMoreThanThePairHolds);
    const jbyteArray data = rig.host.newByteArray(std::vector<jbyte>(bytes.begin(), bytes.end()));

    clearThreadError();
    jint sent = rig.serovix.writeSerial(port.handle(), data, 0, kMoreThanThePairHolds);
    // Both ends of the range matter: 0 would mean that nothing went out although the pair was
    // empty, and the full length that the write was not cut at all.
    rig.report.check(sent > 0 && sent < kMoreThanThePairHolds,
                     "writeSerial cut short by the write timeout returns the count written: " +
                         std::to_string(sent));
    rig.report.checkEqual("getLastError after the cut write", rig.serovix.getLastError(),
                          ERROR_SUCCESS);
    if (sent <= 0) return;

    // The relay may still take a little; the pair is full once a whole write timeout passes
    // with nothing going out.
    jint written = sent;
    // sent is both the total so far and the offset of the next write, so the stream the peer gets
    // has no gap and no repetition. A negative result ends the loop too, and the check below then
    // reports it.
    while (written > 0 && sent < kMoreThanThePairHolds) {
        written = rig.serovix.writeSerial(port.handle(), data, sent, kMoreThanThePairHolds - sent);
        if (written > 0) sent += written;
    }
    rig.report.checkEqual("writeSerial with nothing going out", written, 0);

    // Single bytes may still fit where a block no longer does, and go out at once.
    const ULONGLONG deadline = GetTickCount64() + 2 * kPatientMs;
    // Starts as a success so that the loop makes its first call. The deadline bounds it in case
    // the pair keeps taking bytes one by one.
    jint put = kByteSent;
    while (put == kByteSent && sent < kMoreThanThePairHolds && GetTickCount64() < deadline) {
        clearThreadError();
        // Goes on with the byte at index sent, and counts it only when it went out. The final
        // comparison relies on this.
        put = rig.serovix.putSerial(port.handle(), static_cast<jbyte>(bytes[sent]));
        if (put == kByteSent) ++sent;
    }
    rig.report.checkEqual("putSerial once nothing more can go out", put, kNoByteMoved);
    rig.report.checkEqual("getLastError after that putSerial", rig.serovix.getLastError(),
                          ERROR_SUCCESS);

    // The peer must get the first bytes of the pattern up to sent, no more and no fewer. More
    // would mean that a write reported less than it had sent, fewer that it counted bytes which
    // were lost.
    const std::vector<BYTE> received = rig.peerReceiveEverything();
    rig.report.check(received == std::vector<BYTE>(bytes.begin(), bytes.begin() + sent),
                     "the peer receives exactly the " + std::to_string(sent) +
                         " bytes reported written: it got " + std::to_string(received.size()));
}

// Passed to the thread by address and not copied, so it must live until the thread has ended.
struct DelayedSend {
    HANDLE peer;
    std::vector<BYTE> bytes;
};

DWORD WINAPI sendAfterShortWait(LPVOID parameter) {
    // Waits first so that the reader is most likely already blocked in its read when the byte
    // arrives. The thread touches neither the natives nor the report, which belong to the main
    // thread.
    const auto* send = static_cast<const DelayedSend*>(parameter);
    Sleep(kShortMs);
    DWORD written = 0;
    WriteFile(send->peer, send->bytes.data(), static_cast<DWORD>(send->bytes.size()), &written,
              nullptr);
    return 0;
}

// ReadIntervalTimeout and ReadTotalTimeoutMultiplier both MAXDWORD: the read ends as soon as
// something arrives, well before ReadTotalTimeoutConstant.
void readEndsAtFirstBytes(Rig& rig) {
    if (rig.onWine) {
        rig.report.skip(
            "Wine waits the whole ReadTotalTimeoutConstant with MAXDWORD, MAXDWORD, C "
            "instead of returning at the first bytes");
        return;
    }
    OpenPort port(rig);
    if (!port) return;
    // Twice the limit that the check allows: a read that waits for the whole constant takes 10000
    // ms and cannot pass as one that took under 5000.
    constexpr DWORD kLongMs = 2 * kPatientMs;
    constexpr auto kAll = static_cast<jint>(MAXDWORD);
    rig.serovix.setSerialTimeouts(
        port.handle(), {kAll, kAll, static_cast<jint>(kLongMs), 0, static_cast<jint>(kPatientMs)});
    // One byte, so that "the first bytes" cannot come in two parts.
    DelayedSend send{rig.peer, {0x31}};
    // More than the one byte sent, so the buffer cannot be full and the read cannot end for that
    // reason.
    constexpr jint kMoreThanSent = 10;
    const HANDLE sender = CreateThread(nullptr, 0, &sendAfterShortWait, &send, 0, nullptr);
    rig.report.check(sender != nullptr, "starting the sending thread");
    if (sender == nullptr) return;
    const jbyteArray buffer = rig.host.newByteArray(std::vector<jbyte>(kMoreThanSent));
    const ULONGLONG start = GetTickCount64();
    const jint count = rig.serovix.readSerial(port.handle(), buffer, 0, kMoreThanSent);
    // Taken before waiting for the thread, so that the thread's end does not count as reading
    // time.
    const ULONGLONG waited = GetTickCount64() - start;
    // The thread uses send, which lives on this stack frame, and the peer. Leaving before it has
    // ended would pull the data from under it.
    WaitForSingleObject(sender, INFINITE);
    CloseHandle(sender);
    rig.report.checkEqual("readSerial of the byte sent", count, send.bytes.size());
    rig.report.check(waited < kPatientMs, "readSerial returns at the first bytes, not after " +
                                              std::to_string(kLongMs) + " ms: it waited " +
                                              std::to_string(waited) + " ms");
}

void modemLines(Rig& rig) {
    if (rig.onWine) {
        rig.report.skip(
            "Wine on a pseudo-terminal has no modem lines: DTR, RTS and the "
            "modem status fail with ERROR_NOT_SUPPORTED");
        return;
    }
    struct LineCase {
        bool dtr, rts;
    };
    // Every combination occurs, so a native that mixes up the two lines, or moves both together,
    // fails in at least one round. The last one leaves DTR and RTS off at the peer.
    const LineCase cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    OpenPort port(rig);
    if (!port) return;
    for (const LineCase& c : cases) {
        const std::string what = std::string("setDtrRts(") + (c.dtr ? "on" : "off") + ", " +
                                 (c.rts ? "on" : "off") + ")";
        rig.report.checkEqual(what, rig.serovix.setDtrRts(port.handle(), c.dtr, c.rts), JNI_TRUE);
        // A null-modem pair wires DTR to the other end's DSR and RTS to its CTS.
        DWORD peerLines = 0;
        GetCommModemStatus(rig.peer, &peerLines);
        rig.report.checkEqual("the peer's DSR after " + what, (peerLines & MS_DSR_ON) != 0, c.dtr);
        rig.report.checkEqual("the peer's CTS after " + what, (peerLines & MS_CTS_ON) != 0, c.rts);

        // The same two values are now sent the other way, from the peer to the port, to test what
        // the native reads.
        EscapeCommFunction(rig.peer, c.dtr ? SETDTR : CLRDTR);
        EscapeCommFunction(rig.peer, c.rts ? SETRTS : CLRRTS);
        const jint lines = rig.serovix.getSerialModemStatus(port.handle());
        // Checked on its own because -1 has every bit set: without this, a failed call would look
        // like DSR and CTS both on.
        rig.report.check(lines != kNoModemStatus, "getSerialModemStatus");
        rig.report.checkEqual("DSR with the peer's DTR " + std::string(c.dtr ? "on" : "off"),
                              (lines & MS_DSR_ON) != 0, c.dtr);
        rig.report.checkEqual("CTS with the peer's RTS " + std::string(c.rts ? "on" : "off"),
                              (lines & MS_CTS_ON) != 0, c.rts);
    }
}

void flushPurgeAndEscapes(Rig& rig) {
    OpenPort port(rig);
    if (!port) return;
    clearThreadError();
    rig.report.checkEqual("flushSerial", rig.serovix.flushSerial(port.handle()), JNI_TRUE);

    const std::vector<BYTE> stale = pattern(10);
    rig.peerSend(stale);
    // Purging before the bytes are in would let them arrive afterwards and be counted as left
    // over, so the purge has to wait until all ten are queued.
    rig.report.check(waitForInput(port.platform(), static_cast<DWORD>(stale.size())),
                     "the peer's bytes arrive");
    rig.report.checkEqual("purgeSerialPort(PURGE_RXCLEAR)",
                          rig.serovix.purgeSerialPort(port.handle(), PURGE_RXCLEAR), JNI_TRUE);
    COMSTAT status{};
    DWORD errors = 0;
    ClearCommError(port.platform(), &errors, &status);
    rig.report.checkEqual("bytes left after the purge", status.cbInQue, 0);

    rig.report.checkEqual("escapeComm(SETBREAK)", rig.serovix.escapeComm(port.handle(), SETBREAK),
                          JNI_TRUE);
    // Also ends the break, so that the line is not held in that state after the case.
    rig.report.checkEqual("escapeComm(CLRBREAK)", rig.serovix.escapeComm(port.handle(), CLRBREAK),
                          JNI_TRUE);
    // An unknown function must come back as a failure with the system's code, which is read next,
    // before another call can replace it.
    rig.report.checkEqual("escapeComm with no such function",
                          rig.serovix.escapeComm(port.handle(), kNoSuchEscapeFunction), JNI_FALSE);
    rig.report.checkEqual("getLastError after it", rig.serovix.getLastError(),
                          ERROR_INVALID_PARAMETER);
}

// The function takes the Rig and returns nothing: what it finds goes to the report, and returning
// early is how it gives up.
struct TestCase {
    const char* name;
    void (*run)(Rig&);
};

// Run from top to bottom. To add a case, write its function above and enter it here; the name is
// printed with every result, so it should state what holds when the case passes.
const TestCase kCases[] = {
    {"a missing port cannot be opened", missingPort},
    {"a success ends the report of the thread's earlier failure", threadCodeFollowsTheLastCall},
    {"a port is opened exclusively", exclusiveOpen},
    {"a port closes once", closeTwice},
    {"error messages are the system's", errorMessages},
    {"line settings read back as set", lineSettings},
    {"handshaking can be switched off", handshakeSwitchedOff},
    {"timeouts read back as set", timeoutsRoundTrip},
    {"blocks cross byte-exact both ways", blockTransfer},
    {"single bytes cross byte-exact both ways", singleBytes},
    {"a read that times out returns nothing, without error", readTimesOut},
    {"a write the write timeout cuts returns what went out", writeCutByTimeouts},
    {"a read with MAXDWORD, MAXDWORD, C ends at the first bytes", readEndsAtFirstBytes},
    {"DTR, RTS and the modem status", modemLines},
    {"flush, purge and escape functions", flushPurgeAndEscapes},
};

// The other end of the pair: 8N1 raw, no flow control, reads that wait for bytes in flight.
HANDLE openPeer(const char* name) {
    // Share mode 0 is what a serial port requires, and no overlapped flag means that ReadFile and
    // WriteFile block until done or timed out.
    const HANDLE peer =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (peer == INVALID_HANDLE_VALUE) return peer;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Reads the current settings first, so that the fields not set below keep valid values for
    // this driver.
    GetCommState(peer, &dcb);
    dcb.BaudRate = kBaudRate;
    dcb.ByteSize = kDataBits;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    // Flow control has to be off here as well: with XON/XOFF on, the bytes 0x11 and 0x13 that the
    // cases send would be taken as signals and not arrive as data.
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = 0;
    dcb.fOutX = dcb.fInX = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // A read ends when it is full or after 2000 ms, a write after 5000 ms at the latest.
    // peerReceive relies on the first: a read that returns nothing means that the peer waited in
    // vain.
    COMMTIMEOUTS timeouts{0, 0, kPeerWaitMs, 0, kPatientMs};
    if (!SetCommState(peer, &dcb) || !SetCommTimeouts(peer, &timeouts)) {
        CloseHandle(peer);
        return INVALID_HANDLE_VALUE;
    }
    return peer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        // Wrong usage exits with 2, so it can be told from a failed check or a failed start, which
        // exit with 1.
        std::fprintf(stderr, "usage: %s <port> <peer port>, the two ends of one pair\n", argv[0]);
        return 2;
    }
    const HMODULE dll = LoadLibraryA("Serovix.dll");
    if (dll == nullptr) {
        std::printf("FAIL: loading Serovix.dll: error %lu\n", GetLastError());
        return 1;
    }
    DllNatives natives{};
    const std::vector<std::string> missing = resolveDllNatives(dll, natives);
    // Lists every missing name, and the peer is tried too, before the program gives up: one run
    // shows all that is wrong with the setup. No case may run in that state, since a missing
    // native is a null pointer.
    for (const std::string& name : missing) std::printf("FAIL: %s is not exported\n", name.c_str());
    const HANDLE peer = openPeer(argv[2]);
    if (peer == INVALID_HANDLE_VALUE)
        std::printf("FAIL: opening the peer %s: error %lu\n", argv[2], GetLastError());
    if (!missing.empty() || peer == INVALID_HANDLE_VALUE) return 1;

    // Declared before what refers to it: serovix keeps a reference to the host, and the rig to all
    // three objects.
    FakeJniHost host;
    Serovix serovix(natives, host);
    Report report;
    Rig rig{serovix, host, report, argv[1], peer, runningOnWine()};
    for (const TestCase& testCase : kCases) {
        report.begin(testCase.name);
        testCase.run(rig);
        // Taken after the case has returned, when its OpenPort has closed the port too, so faults
        // during the closing are included. It must come before end, which decides whether the case
        // passed.
        for (const std::string& fault : host.takeFaults()) report.check(false, "JNI: " + fault);
        report.end();
    }
    CloseHandle(peer);
    // By now no OpenPort is left and no native will be called again; the pointers in natives are
    // worthless from here on.
    FreeLibrary(dll);
    return report.failed() ? 1 : 0;
}
