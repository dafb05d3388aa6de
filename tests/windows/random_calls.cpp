// Random calls of every native of Serovix.dll through our JNI host, as a JVM would make them: on
// the open port, on closed handles, on values never handed out and on -1, with wild arrays,
// offsets, lengths, settings and timeouts. Each call is checked against what its arguments allow,
// and the host against any misuse of the JNI (a region outside its array, a borrow not given back).
//
//   serovix_random_calls <port> <peer port>
//
// SEROVIX_RANDOM_SEED replays a run, SEROVIX_RANDOM_CALLS (default 20000) sets its length. Prints
// the seed, a FAIL line for each broken rule with the call's number, and exits non-zero when any
// rule broke; the same seed makes the same calls.

#include <windows.h>

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dll_natives.h"
#include "fake_jni_host.h"

namespace {

constexpr jlong kNoPort = -1;
constexpr jint kFailed = -1;
constexpr unsigned long long kDefaultCalls = 20000;
constexpr jsize kPastStack = 8193;
// 16 MiB, 16777216 bytes.
constexpr jsize kHuge = 16 << 20;
// Checked between calls, so a last call that breaks several rules can take the total past this.
constexpr int kMostFailuresShown = 20;
// Also the number of values getSerialParams must return.
constexpr int kTimeoutFields = 5;
constexpr DWORD kLongestWaitMs = 20;
// The only bits getSerialModemStatus may report.
constexpr jint kModemBits = MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON;
constexpr jint kPurgeFlags = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// As a signed byte 0xA5 is -91; peerSend casts it back to BYTE and gets 0xA5 again.
constexpr jint kSentinel = static_cast<jbyte>(0xA5);
// Far above any handle a process holds, and 4-aligned as handles are: names nothing.
constexpr jlong kNoHandleBase = 0x4000000000000000LL;

using Timeouts = std::array<jint, kTimeoutFields>;

// What writeSerial and readSerial return for arguments they refuse; true when they go ahead.
bool goesAhead(jlong port, const std::vector<jbyte>* array, jint offset, jint length, jint& refused) {
    // The order of these tests decides the expected value when several arguments are bad: port -1
    // with length 0 expects -1, length 0 with offset -1 expects 0, and offset -1 on an empty array
    // expects -1. Only -1 is judged as a port here; a closed handle counts as going ahead.
    if (port == kNoPort) return refused = kFailed, false;
    if (length <= 0 || array == nullptr) return refused = 0, false;
    if (offset < 0) return refused = kFailed, false;
    if (array->empty()) return refused = 0, false;
    // Widened first, since offset 1 plus length 2147483647 does not fit a jint. For 17 bytes,
    // offset 1 with length 16 passes and length 17 is refused.
    if (static_cast<int64_t>(offset) + length > static_cast<int64_t>(array->size()))
        return refused = kFailed, false;
    return true;
}

// Makes the random calls one after another and keeps a model to check them against: the open port
// or -1, the handles closed so far, the timeouts last accepted, and a copy of what each array must
// hold. Every choice draws from one generator, so adding, removing or reordering a draw changes
// all later calls of a known seed.
class RandomCalls {
public:
    RandomCalls(const DllNatives& natives, FakeJniHost& host, std::string portName, HANDLE peer,
                uint64_t seed)
        : n_(natives), host_(host), portName_(std::move(portName)), peer_(peer), random_(seed) {
        // transfer relies on this order: it treats the last array as the huge one and falls back
        // on index 2, the 17-byte one.
        for (const jsize size : {jsize{0}, jsize{1}, jsize{17}, jsize{64}, kPastStack, kHuge}) {
            std::vector<jbyte> bytes(static_cast<size_t>(size));
            for (jbyte& b : bytes) b = static_cast<jbyte>(random_());
            arrays_.push_back(host_.newByteArray(bytes));
            contents_.push_back(std::move(bytes));
        }
        // The real port must stay first, as reopen and openAnything single out index 0. The others
        // must fail to open; the last is 308 characters long.
        names_ = {host_.newString(portName_), host_.newString(R"(\\.\COM33)"),
                  host_.newString(""), host_.newString(R"(\\.\COM7)" + std::string(300, 'x'))};
    }

    void run(unsigned long long calls) {
        // Failures in this first opening are printed as call 0.
        reopen();
        for (call_ = 1; call_ <= calls && failures_ < kMostFailuresShown; ++call_) {
            oneCall();
            // Faults are collected after every call so that a FAIL line carries the number of the
            // call that caused it, and so that loans left open do not spill into the next one.
            for (const std::string& fault : host_.takeFaults()) fail("JNI: " + fault);
        }
        if (port_ != kNoPort) check(n_.closePort(env(), nullptr, port_) == JNI_TRUE, "closing at the end");
    }

    int failures() const { return failures_; }
    // The loop leaves call_ one past the last call made, also when it stops early on failures.
    unsigned long long calls() const { return call_ - 1; }

private:
    JNIEnv* env() { return host_.env(); }
    // The bound must not be 0; callers with a size that may be 0 add 1 first.
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }
    bool chance(uint32_t inHundred) { return below(100) < inHundred; }
    template <size_t N>
    jint oneOf(const jint (&values)[N]) { return values[below(N)]; }

    void fail(const std::string& what) {
        ++failures_;
        std::printf("FAIL: call %llu: %s\n", call_, what.c_str());
    }
    void check(bool ok, const std::string& what) {
        if (!ok) fail(what);
    }
    // Belongs straight after the native under test, since another native called in between could
    // replace the code.
    void checkCode(DWORD expected, const std::string& what) {
        const jint code = n_.getLastError(env(), nullptr);
        check(code == static_cast<jint>(expected),
              what + ": code " + std::to_string(code) + ", expected " + std::to_string(expected));
    }

    // Leaves port_ at -1 when opening fails, and the next oneCall then tries again. Each new
    // opening needs the bounded timeouts before any transfer, or a read of a quiet line could wait
    // without end.
    void reopen() {
        port_ = n_.openSerialPort(env(), nullptr, names_[0]);
        check(port_ != kNoPort, "opening " + portName_);
        if (port_ == kNoPort) return;
        expected_ = boundedTimeouts();
        check(setTimeouts(port_, expected_), "setting bounded timeouts");
    }

    // Ends every read and write within kLongestWaitMs whatever its length: no multipliers.
    Timeouts boundedTimeouts() {
        // From 1 to 20 and never 0: in COMMTIMEOUTS a zero constant with a zero multiplier means
        // no total timeout, so a write could block for good.
        const jint wait = static_cast<jint>(1 + below(kLongestWaitMs));
        switch (below(3)) {
        // Read in the order of the COMMTIMEOUTS fields, this makes reads return at once with
        // whatever has arrived. The next case waits up to the constant for the full length. In the
        // last one -1 is MAXDWORD, not a multiplier: the read returns as soon as a byte is there,
        // or after the constant.
        case 0: return {-1, 0, 0, 0, wait};
        case 1: return {0, 0, wait, 0, wait};
        default: return {-1, -1, wait, 0, wait};
        }
    }

    bool setTimeouts(jlong port, const Timeouts& t) {
        return n_.setSerialTimeouts(env(), nullptr, port, t[0], t[1], t[2], t[3], t[4]) == JNI_TRUE;
    }

    std::vector<jint> timeoutsOf(jlong port) {
        const jintArray array = n_.getSerialTimeouts(env(), nullptr, port);
        // A null array becomes an empty vector, which cannot equal five fields, so a failed query
        // shows up as a mismatch in wildTimeouts.
        return array == nullptr ? std::vector<jint>{} : host_.ints(array);
    }

    jlong noPortHandle() {
        switch (below(4)) {
        case 0: return kNoPort;
        case 1: return 0;
        case 2: return kNoHandleBase + static_cast<jlong>(below(1u << 20)) * 4;
        // Until a port has been closed there is nothing to pick, and -1 takes its place.
        default: return closed_.empty() ? kNoPort : closed_[below(static_cast<uint32_t>(closed_.size()))];
        }
    }

    void oneCall() {
        if (port_ == kNoPort) return reopen();
        // Four of the twelve values, 8 to 11, go to handles without a port and two go to
        // transfers. Value 7 closes the port one time in ten, about once in 120 calls, and
        // otherwise does nothing, though it still counts as a call.
        switch (below(12)) {
        case 0: return openAnything();
        case 1: return wildTimeouts();
        case 2: return wildSettings();
        case 3: case 4: return transfer(port_);
        case 5: return control();
        case 6: return errorTexts();
        case 7:
            if (chance(10)) {
                check(n_.closePort(env(), nullptr, port_) == JNI_TRUE, "closing the port");
                // The handle is kept before reopen overwrites port_, so that later calls can try
                // it after its closing.
                closed_.push_back(port_);
                return reopen();
            }
            return;
        default: return onNoPort(noPortHandle());
        }
    }

    void openAnything() {
        const size_t which = below(static_cast<uint32_t>(names_.size()));
        const jlong opened = n_.openSerialPort(env(), nullptr, names_[which]);
        if (which == 0) {
            // Windows refuses a second opener; Wine lets it in (it does not enforce share mode 0).
            if (opened != kNoPort) check(n_.closePort(env(), nullptr, opened) == JNI_TRUE, "closing a second open");
            return;
        }
        // The machine must have no COM33: if it opened, that would count as a failure.
        check(opened == kNoPort, "opening a port that does not exist");
    }

    void wildTimeouts() {
        const jint fields[] = {0, -1, INT32_MAX, INT32_MIN, 1, 1000, static_cast<jint>(random_())};
        Timeouts wanted{};
        for (jint& field : wanted) field = oneOf(fields);
        // Either answer is accepted for wild values. What matters is that the change is whole:
        // after success all five fields read back as given, after a refusal all five are still
        // those in expected_.
        const bool set = setTimeouts(port_, wanted);
        const std::vector<jint> now = timeoutsOf(port_);
        const std::vector<jint> asSet(wanted.begin(), wanted.end());
        const std::vector<jint> before(expected_.begin(), expected_.end());
        check(now == (set ? asSet : before), set ? "timeouts read back as set" : "timeouts kept after a refusal");
        // The wild values may allow endless waits, so bounded ones must be back before the next
        // transfer. expected_ has to match what is set here, as the next refusal is compared with
        // it.
        expected_ = boundedTimeouts();
        check(setTimeouts(port_, expected_), "setting bounded timeouts");
    }

    void wildSettings() {
        const jint rates[] = {-1, 0, 9600, 115200, 12345, INT32_MAX, INT32_MIN};
        const jint sizes[] = {-1, 4, 5, 7, 8, 9, 255};
        const jint small[] = {-1, 0, 1, 2, 3, 5, 256};
        // The values include some that no byte can hold: 256 cut to eight bits would be 0. Whether
        // they are accepted is left open.
        const jboolean set = n_.setSerialParams(env(), nullptr, port_, oneOf(rates), oneOf(sizes),
                                                oneOf(small), oneOf(small), oneOf(small));
        // A jboolean is a whole byte and could hold something else, such as 2.
        check(set == JNI_TRUE || set == JNI_FALSE, "setSerialParams gave no truth value");
        const jintArray settings = n_.getSerialParams(env(), nullptr, port_);
        check(settings != nullptr && host_.ints(settings).size() == kTimeoutFields, "getSerialParams");
        // Whatever Wine made of the settings, the port must still move bytes: put back 8N1.
        n_.setSerialParams(env(), nullptr, port_, 115200, 8, ONESTOPBIT, NOPARITY, 0);
    }

    jint offsetFor(jsize size) {
        // Aims at the edges: for 17 bytes these are 16, 17 and 18 besides the extremes, and a
        // random offset from 0 to 17. The added 1 keeps the bound above 0 for the empty array.
        const jint values[] = {-1, INT32_MIN, 0, 1, size - 1, size, size + 1, INT32_MAX,
                               static_cast<jint>(below(static_cast<uint32_t>(size) + 1))};
        return oneOf(values);
    }

    jint lengthFor(jsize size, jint offset) {
        // The bytes left from the offset to the end, with a negative offset counted as 0 and a
        // negative result raised to 0. For 17 bytes, offset 5 leaves 12, offset -1 leaves 17 and
        // offset 2147483647 leaves 0.
        const jint room = size - (offset < 0 ? 0 : offset) > 0 ? size - (offset < 0 ? 0 : offset) : 0;
        // With room 12 the random length runs from 1 to 13, so it too can pass the end by one.
        const jint values[] = {-1, INT32_MIN, 0, 1, size, room, room + 1, INT32_MAX,
                               static_cast<jint>(1 + below(static_cast<uint32_t>(room) + 1))};
        return oneOf(values);
    }

    // Writes or reads once with arguments that may be wild, on the open port or on a handle that
    // names none. It counts on the array being equal to its entry in contents_ on entry, and puts
    // back what a read changed before it returns.
    void transfer(jlong port) {
        const bool isNull = chance(10);
        const size_t which = below(static_cast<uint32_t>(arrays_.size()));
        // The huge one seldom: Wine moves it slowly.
        const size_t index = which == arrays_.size() - 1 && !chance(20) ? 2 : which;
        const jbyteArray array = isNull ? nullptr : arrays_[index];
        const std::vector<jbyte>* content = isNull ? nullptr : &contents_[index];
        const jsize size = isNull ? 0 : static_cast<jsize>(content->size());
        const jint offset = offsetFor(size);
        const jint length = lengthFor(size, offset);
        const std::string args = "(" + std::to_string(size) + ", " + std::to_string(offset) + ", " +
                                 std::to_string(length) + ") on " + std::to_string(port);
        jint refused = 0;
        const bool ahead = goesAhead(port, content, offset, length, refused);
        if (chance(50)) {
            const jint written = n_.writeSerial(env(), nullptr, port, array, offset, length);
            // A write that goes ahead may still give -1, for a closed handle or a failed write, or
            // fewer bytes than asked.
            if (!ahead) check(written == refused, "writeSerial" + args + " gave " + std::to_string(written));
            else check(written >= kFailed && written <= length, "writeSerial" + args + " gave " + std::to_string(written));
            if (array != nullptr) check(host_.bytes(array) == *content, "writeSerial" + args + " changed its array");
            // Takes away what was written so that it does not pile up at the peer over thousands
            // of calls.
            drainPeer();
            return;
        }
        // Gives the read something to find. The bytes may not have arrived yet, so a result of 0
        // is accepted as well.
        if (ahead && port == port_) peerSend(static_cast<DWORD>(1 + below(64)));
        const jint read = n_.readSerial(env(), nullptr, port, array, offset, length);
        // Unlike a write, a read that goes ahead must not give -1, not even on a closed handle,
        // where 0 is the expected failure value.
        if (!ahead) check(read == refused, "readSerial" + args + " gave " + std::to_string(read));
        else check(read >= 0 && read <= length, "readSerial" + args + " gave " + std::to_string(read));
        if (array == nullptr) return;
        std::vector<jbyte> now = host_.bytes(array);
        // With offset 5 and 3 bytes read, places 5 to 7 are overwritten with the old content, and
        // the comparison below then covers places 0 to 4 and 8 onwards.
        if (ahead && read > 0) {
            // Only the bytes read may differ; the rest must be as they were.
            for (jint i = 0; i < read; ++i) now[static_cast<size_t>(offset + i)] = (*content)[static_cast<size_t>(offset + i)];
        }
        check(now == *content, "readSerial" + args + " changed bytes outside those it read");
        // What came in goes back to the content, for the next checks.
        if (ahead && read > 0)
            env()->SetByteArrayRegion(array, offset, read, content->data() + offset);
    }

    void peerSend(DWORD count) {
        std::vector<BYTE> bytes(count, static_cast<BYTE>(kSentinel));
        DWORD written = 0;
        // The outcome is ignored because no check depends on the number or value of the bytes
        // sent.
        WriteFile(peer_, bytes.data(), count, &written, nullptr);
    }

    void drainPeer() {
        std::vector<BYTE> bytes(65536);
        DWORD got = 0;
        // Ends only because openPeer set timeouts that make an empty read return at once with 0
        // bytes. Bytes still on their way are left for a later drain.
        while (ReadFile(peer_, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got > 0) {
        }
    }

    void control() {
        const jint flags[] = {PURGE_RXCLEAR, PURGE_TXCLEAR, PURGE_RXABORT | PURGE_TXABORT, kPurgeFlags};
        check(n_.purgeSerialPort(env(), nullptr, port_, oneOf(flags)) == JNI_TRUE, "purgeSerialPort");
        const jint codes[] = {0, SETXON, SETBREAK, CLRBREAK, RESETDEV, 10, -1};
        const jint code = oneOf(codes);
        const jboolean escaped = n_.escapeComm(env(), nullptr, port_, code);
        // The valid codes run from SETXOFF, 1, to CLRBREAK, 9, so 0, 10 and -1 must be refused.
        // For valid codes the result is not judged.
        if (code < SETXOFF || code > CLRBREAK) {
            check(escaped == JNI_FALSE, "escapeComm(" + std::to_string(code) + ") took an unknown code");
            checkCode(ERROR_INVALID_PARAMETER, "escapeComm(" + std::to_string(code) + ")");
        }
        n_.setDtrRts(env(), nullptr, port_, chance(50), chance(50));
        check(n_.flushSerial(env(), nullptr, port_) == JNI_TRUE, "flushSerial");
        const jint status = n_.getSerialModemStatus(env(), nullptr, port_);
        // -1 has every bit set and would fail the mask test, so it is let through first.
        check(status == kFailed || (status & ~kModemBits) == 0, "modem status " + std::to_string(status));
        const jint put = n_.putSerial(env(), nullptr, port_, static_cast<jbyte>(random_()));
        check(put == 1 || put == kFailed, "putSerial gave " + std::to_string(put));
        const jint got = n_.getSerial(env(), nullptr, port_);
        // Bytes must come back unsigned: 0xFF is 255, which keeps it apart from the failure value
        // -1.
        check(got >= kFailed && got <= 255, "getSerial gave " + std::to_string(got));
        drainPeer();
    }

    void errorTexts() {
        const jint codes[] = {0, 2, 5, 6, 87, 995, 1167, static_cast<jint>(random_())};
        const jint code = oneOf(codes);
        const jstring text = n_.errorMessage(env(), nullptr, code);
        if (code == 0) check(text == nullptr, "a text for the code 0");
        // A code without a text, as a random one may be, is no failure.
        if (text == nullptr) return;
        const std::wstring chars = host_.chars(text);
        // The size is tested first because size() - 2 would wrap round for a shorter text and
        // substr would throw.
        check(chars.size() >= 2 && chars.substr(chars.size() - 2) == L"\r\n",
              "the text of " + std::to_string(code) + " does not end in CR LF");
    }

    // A handle that names no port: every native fails with its failure value.
    void onNoPort(jlong port) {
        // By now the value may name the open port, on which these calls would rightly succeed.
        if (port == port_) return;  // Windows hands a closed handle's value out again
        const bool noPort = port == kNoPort;
        const std::string on = " on " + std::to_string(port);
        // The native has already run when this is entered, as its result is the argument, so the
        // error code read here is the one it left. For -1 only the failure value is checked, not
        // the code.
        const auto failed = [&](bool isFailure, const std::string& what) {
            check(isFailure, what + on + " did not fail");
            if (!noPort) checkCode(ERROR_INVALID_HANDLE, what + on);
        };
        switch (below(13)) {
        case 0: return failed(n_.closePort(env(), nullptr, port) == JNI_FALSE, "closePort");
        case 1: return failed(n_.setSerialParams(env(), nullptr, port, 9600, 8, 0, 0, 0) == JNI_FALSE, "setSerialParams");
        case 2: return failed(n_.getSerialParams(env(), nullptr, port) == nullptr, "getSerialParams");
        case 3: return failed(!setTimeouts(port, boundedTimeouts()), "setSerialTimeouts");
        case 4: return failed(n_.getSerialTimeouts(env(), nullptr, port) == nullptr, "getSerialTimeouts");
        case 5: return failed(n_.setDtrRts(env(), nullptr, port, JNI_TRUE, JNI_TRUE) == JNI_FALSE, "setDtrRts");
        case 6: return failed(n_.escapeComm(env(), nullptr, port, SETBREAK) == JNI_FALSE, "escapeComm");
        case 7: return failed(n_.getSerialModemStatus(env(), nullptr, port) == kFailed, "getSerialModemStatus");
        case 8: return failed(n_.putSerial(env(), nullptr, port, 1) == kFailed, "putSerial");
        case 9: return failed(n_.getSerial(env(), nullptr, port) == kFailed, "getSerial");
        case 10: return failed(n_.flushSerial(env(), nullptr, port) == JNI_FALSE, "flushSerial");
        case 11: return failed(n_.purgeSerialPort(env(), nullptr, port, PURGE_RXCLEAR) == JNI_FALSE, "purgeSerialPort");
        // Covers writeSerial and readSerial, which have their own rules for results; no error code
        // is checked for them.
        default: return transfer(port);
        }
    }

    const DllNatives& n_;
    FakeJniHost& host_;
    const std::string portName_;
    const HANDLE peer_;
    std::mt19937_64 random_;
    // Handles owned by host_, matched by index with contents_.
    std::vector<jbyteArray> arrays_;
    std::vector<std::vector<jbyte>> contents_;
    std::vector<jstring> names_;
    std::vector<jlong> closed_;
    jlong port_ = kNoPort;
    // The timeouts the open port should have now.
    Timeouts expected_{};
    unsigned long long call_ = 0;
    int failures_ = 0;
};

HANDLE openPeer(const char* name) {
    const HANDLE peer = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (peer == INVALID_HANDLE_VALUE) return peer;
    // Reads return at once with what is there, and a write gives up after 20 ms, so the peer
    // cannot hang the run.
    COMMTIMEOUTS immediate{MAXDWORD, 0, 0, 0, kLongestWaitMs};
    SetCommTimeouts(peer, &immediate);
    return peer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <port> <peer port>\n", argv[0]);
        return 2;
    }
    const char* const seedText = std::getenv("SEROVIX_RANDOM_SEED");
    const char* const callsText = std::getenv("SEROVIX_RANDOM_CALLS");
    // Text that is not a number is read as 0. For the number of calls that means the port is only
    // opened and closed again.
    const uint64_t seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : GetTickCount64();
    const unsigned long long calls =
        callsText != nullptr ? std::strtoull(callsText, nullptr, 10) : kDefaultCalls;
    // Printed before the library is loaded, so that a run which crashes can still be replayed.
    std::printf("random calls: seed %" PRIu64 ", %llu calls (replay with SEROVIX_RANDOM_SEED=%" PRIu64
                ")\n", seed, calls, seed);
    const HMODULE dll = LoadLibraryA("Serovix.dll");
    if (dll == nullptr) {
        std::printf("FAIL: loading Serovix.dll: error %lu\n", GetLastError());
        return 1;
    }
    DllNatives natives{};
    // The loop body runs only when a name is missing, and it ends the program at the first one.
    for (const std::string& name : resolveDllNatives(dll, natives)) {
        std::printf("FAIL: %s is not exported\n", name.c_str());
        return 1;
    }
    const HANDLE peer = openPeer(argv[2]);
    if (peer == INVALID_HANDLE_VALUE) {
        std::printf("FAIL: opening the peer %s: error %lu\n", argv[2], GetLastError());
        return 1;
    }
    // Must outlive pass, which keeps a reference to it and uses its handles.
    FakeJniHost host;
    RandomCalls pass(natives, host, argv[1], peer, seed);
    pass.run(calls);
    std::printf("random calls: %llu calls, %d failed, seed %" PRIu64 "\n", pass.calls(),
                pass.failures(), seed);
    CloseHandle(peer);
    FreeLibrary(dll);
    return pass.failures() == 0 ? 0 : 1;
}
