/*
 * Imitates the Windows serial and message services in memory, so that code calling them runs
 * without a port. Apart from the last-error pair, a service checks its arguments, records the call
 * with the one shared Device, and then either fails with a code the test planned or acts on the
 * device's state. Tests use the same Device to queue input, limit writes, hold reads and look at
 * calls and broken rules. Its methods lock a mutex, but the services use the fields state,
 * timeouts, modemStatus and openedHandle without it, so set those while no service runs.
 */
#include "fake_comm.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace fake {

namespace {

// Compared for equality, so an extra flag counts as a violation just as a missing one does.
constexpr DWORD kMessageFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;

// One code per thread, as on Windows, so a failure on a reader thread does not disturb what the
// test's own thread sees.
thread_local DWORD lastError = ERROR_SUCCESS;

// The ANSI code page of the fake system is Windows-1252: the bytes 0x80 to 0x9F are the ones
// that differ from Latin-1, so a text that skipped the conversion shows.
WCHAR fromAnsi(unsigned char byte) {
    // Indexed by byte - 0x80. Entries equal to their own byte, such as 0x0081, are the places
    // where the code page has no character.
    static const WCHAR kHighControls[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    constexpr unsigned char kFirstHigh = 0x80;
    // The table covers 0x80 up to but not including 0xA0. Byte 0x92, for example, takes entry 18,
    // which is 0x2019.
    if (byte >= kFirstHigh && byte < kFirstHigh + std::size(kHighControls))
        return kHighControls[byte - kFirstHigh];
    return byte;
}

// Sets the thread's code and gives the result that every service fails with: FALSE, a count
// of 0 or no text.
BOOL failed(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Notes an argument that differs from what Windows requires, and tells whether it was right.
bool require(bool ok, Service service, const char* what) {
    // A broken rule does not by itself make the service fail; only callers that test the result do
    // that. violated() locks the device's mutex, so this must not be called with that mutex held.
    if (!ok) device().violated(std::string(nameOf(service)) + ": " + what);
    return ok;
}

}  // namespace

const char* nameOf(Service service) {
    // Without a default label a compiler can warn when an enumerator has no name here. The "?" is
    // for values that match no case.
    switch (service) {
        case Service::CreateFileA:
            return "CreateFileA";
        case Service::CloseHandle:
            return "CloseHandle";
        case Service::GetCommState:
            return "GetCommState";
        case Service::SetCommState:
            return "SetCommState";
        case Service::GetCommTimeouts:
            return "GetCommTimeouts";
        case Service::SetCommTimeouts:
            return "SetCommTimeouts";
        case Service::PurgeComm:
            return "PurgeComm";
        case Service::GetCommModemStatus:
            return "GetCommModemStatus";
        case Service::EscapeCommFunction:
            return "EscapeCommFunction";
        case Service::ReadFile:
            return "ReadFile";
        case Service::WriteFile:
            return "WriteFile";
        case Service::FlushFileBuffers:
            return "FlushFileBuffers";
        case Service::FormatMessageA:
            return "FormatMessageA";
        case Service::LocalFree:
            return "LocalFree";
        case Service::MultiByteToWideChar:
            return "MultiByteToWideChar";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, Service service) { return out << nameOf(service); }

DCB freshState() {
    constexpr DWORD kBaudRate = 9600;
    constexpr WORD kXonLim = 2048;
    constexpr WORD kXoffLim = 512;
    constexpr char kXon = 0x11;
    constexpr char kXoff = 0x13;
    // Zeroed first, since operator== compares the entire record, reserved fields included.
    DCB state{};
    state.DCBlength = sizeof state;
    state.BaudRate = kBaudRate;
    state.fBinary = 1;
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fRtsControl = RTS_CONTROL_ENABLE;
    state.XonLim = kXonLim;
    state.XoffLim = kXoffLim;
    state.ByteSize = 8;
    state.Parity = NOPARITY;
    state.StopBits = ONESTOPBIT;
    state.XonChar = kXon;
    state.XoffChar = kXoff;
    return state;
}

// The device lives as long as the program, so whatever a test leaves in it reaches the next one
// unless this runs in between. No read may be waiting at that time, because it would later lower a
// count that has been set back to 0.
void Device::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    state = freshState();
    timeouts = {};
    modemStatus = MS_CTS_ON | MS_DSR_ON;
    // The services only pass this value on and record it; nothing dereferences it. It has to
    // differ from INVALID_HANDLE_VALUE, which marks a failed open.
    constexpr intptr_t kFirstPort = 0x1d4;
    openedHandle = reinterpret_cast<HANDLE>(kFirstPort);
    calls_.clear();
    callCounts_.clear();
    failures_.clear();
    received_.clear();
    // No limit in effect, as the smaller of a DWORD count and MAXDWORD is the count itself.
    writeLimit_ = MAXDWORD;
    messages_.clear();
    // Texts not yet freed are released here, so messagesNotFreed() has to be asked before the
    // reset.
    for (const char* text : allocatedMessages_) delete[] text;
    allocatedMessages_.clear();
    violations_.clear();
    readsHeld_ = false;
    readsWaiting_ = 0;
}

void Device::fail(Service service, DWORD code, int nth) {
    std::lock_guard<std::mutex> lock(mutex_);
    // `nth` counts from now, while the key counts from the last reset. After two calls, nth = 1
    // gives key 3, which record() reaches on the next call. An nth of 0 names a call already made
    // and never takes effect.
    failures_[service][callCounts_[service] + nth] = code;
}

void Device::deliver(const std::vector<BYTE>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Added at the back, so bytes from several deliveries are read in the order they came.
    received_.insert(received_.end(), bytes.begin(), bytes.end());
}

void Device::acceptAtMost(DWORD count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The limit applies to each write separately and is not used up by earlier ones.
    writeLimit_ = count;
}

void Device::setMessage(DWORD code, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_[code] = std::move(text);
}

// Has to come before the read that is to be held, since a read checks the flag only on its way in.
void Device::holdReads() {
    std::lock_guard<std::mutex> lock(mutex_);
    readsHeld_ = true;
}

bool Device::waitUntilReadHeld(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is above 0 only while a read is held, so true means a read has arrived and is
    // waiting; false means that `limit` ran out first.
    return readGate_.wait_for(lock, limit, [this] { return readsWaiting_ > 0; });
}

void Device::releaseReads() {
    {
        // The block ends the lock before the notification, so that a woken read can take the mutex
        // at once.
        std::lock_guard<std::mutex> lock(mutex_);
        readsHeld_ = false;
    }
    // Wakes all waiters because the same condition variable also serves waitUntilReadHeld; waking
    // just one might miss the read.
    readGate_.notify_all();
}

std::vector<Call> Device::calls() const {
    // A copy is made under the lock, so the test can go through it while other threads add calls.
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<Call> Device::callsOf(Service service) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Call> matching;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(matching),
                 [service](const Call& call) { return call.service == service; });
    return matching;
}

void Device::forgetCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    // callCounts_ is kept, so failures already planned still fall on the calls they were meant
    // for.
    calls_.clear();
}

std::vector<std::string> Device::violations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

std::size_t Device::messagesNotFreed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return allocatedMessages_.size();
}

// Notes every call, including one about to fail, and returns the planned code if there is one. A
// service must call it before changing any state, so that a planned failure has no other effect.
std::optional<DWORD> Device::record(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied out first, because `call` is moved from on the next line.
    const Service service = call.service;
    calls_.push_back(std::move(call));
    auto& planned = failures_[service];
    // The count is raised before the lookup, so the first call after a reset is number 1.
    const auto failure = planned.find(++callCounts_[service]);
    if (failure == planned.end()) return std::nullopt;
    const DWORD code = failure->second;
    // Each planned failure fires once; a retry of the same service then succeeds unless another
    // was planned.
    planned.erase(failure);
    return code;
}

void Device::violated(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.push_back(std::move(what));
}

std::vector<BYTE> Device::take(DWORD count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The smaller of the two keeps the end inside the queue. With 5 bytes waiting, take(3) returns
    // the first 3 and leaves 2; with none waiting it returns an empty vector.
    const auto end = received_.begin() +
                     static_cast<std::ptrdiff_t>(std::min<std::size_t>(count, received_.size()));
    std::vector<BYTE> bytes(received_.begin(), end);
    received_.erase(received_.begin(), end);
    return bytes;
}

DWORD Device::writeLimit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeLimit_;
}

std::optional<std::string> Device::message(DWORD code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A text set to be empty still counts as found; only a code that was never set gives nullopt.
    const auto text = messages_.find(code);
    if (text == messages_.end()) return std::nullopt;
    return text->second;
}

LPSTR Device::allocateMessage(const std::string& text) {
    // The extra byte is for the terminating NUL. The caller has to pass the copy to LocalFree, and
    // until then it counts in messagesNotFreed().
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    std::lock_guard<std::mutex> lock(mutex_);
    allocatedMessages_.insert(copy);
    return copy;
}

bool Device::freeMessage(HLOCAL mem) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up by address without reading the memory, so a foreign pointer, or one already freed,
    // simply gives false.
    const auto text = allocatedMessages_.find(static_cast<const char*>(mem));
    if (text == allocatedMessages_.end()) return false;
    // The element is read through the iterator, so the text is deleted before erase() makes the
    // iterator invalid.
    delete[] * text;
    allocatedMessages_.erase(text);
    return true;
}

void Device::waitWhileHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Raising the count and notifying is what lets waitUntilReadHeld return. A read that is not
    // held raises and lowers the count under one lock, so other threads never see it counted.
    ++readsWaiting_;
    readGate_.notify_all();
    readGate_.wait(lock, [this] { return !readsHeld_; });
    --readsWaiting_;
}

Device& device() {
    // Made on first use, and the language guarantees this happens once even when several threads
    // ask at the same time.
    static Device theDevice;
    return theDevice;
}

}  // namespace fake

using fake::Call;
using fake::Service;

// Comparing the bytes takes in the bit fields and reserved words, so a change to any of them makes
// two records differ.
bool operator==(const DCB& a, const DCB& b) { return std::memcmp(&a, &b, sizeof(DCB)) == 0; }

bool operator==(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
    return std::memcmp(&a, &b, sizeof(COMMTIMEOUTS)) == 0;
}

// Byte-sized fields are printed as int, since a stream would show them as characters. The char
// fields pass through BYTE first, so that 0xFF does not appear as 0xffffffff.
void PrintTo(const DCB& s, std::ostream* out) {
    // The bit fields as the one word they share, right after BaudRate.
    DWORD flags = 0;
    // A bit field has no address and offsetof cannot name one, so the word is found by stepping
    // over BaudRate.
    std::memcpy(&flags, reinterpret_cast<const BYTE*>(&s) + offsetof(DCB, BaudRate) + sizeof(DWORD),
                sizeof flags);
    *out << std::hex << "{length 0x" << s.DCBlength << ", baud 0x" << s.BaudRate << ", flags 0x"
         << flags << ", wReserved 0x" << s.wReserved << ", XonLim 0x" << s.XonLim << ", XoffLim 0x"
         << s.XoffLim << ", ByteSize 0x" << int{s.ByteSize} << ", Parity 0x" << int{s.Parity}
         << ", StopBits 0x" << int{s.StopBits} << ", chars 0x" << int{BYTE(s.XonChar)} << " 0x"
         << int{BYTE(s.XoffChar)} << " 0x" << int{BYTE(s.ErrorChar)} << " 0x"
         << int{BYTE(s.EofChar)} << " 0x" << int{BYTE(s.EvtChar)} << ", wReserved1 0x"
         << s.wReserved1 << "}" << std::dec;
}

void PrintTo(const COMMTIMEOUTS& t, std::ostream* out) {
    *out << "{" << t.ReadIntervalTimeout << ", " << t.ReadTotalTimeoutMultiplier << ", "
         << t.ReadTotalTimeoutConstant << ", " << t.WriteTotalTimeoutMultiplier << ", "
         << t.WriteTotalTimeoutConstant << "}";
}

// The services of comm.h, as the natives call them.

DWORD GetLastError() { return fake::lastError; }

void SetLastError(DWORD errorCode) { fake::lastError = errorCode; }

// Wrong arguments are noted as violations but do not stop the open, so one call can report several
// of them.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    constexpr Service kService = Service::CreateFileA;
    fake::require(fileName != nullptr, kService, "no name");
    fake::require(desiredAccess == (GENERIC_READ | GENERIC_WRITE), kService,
                  "access must be GENERIC_READ | GENERIC_WRITE");
    fake::require(shareMode == 0, kService, "a port is opened with share mode 0");
    fake::require(securityAttributes == nullptr, kService, "no security attributes");
    fake::require(creationDisposition == OPEN_EXISTING, kService, "a port must be OPEN_EXISTING");
    fake::require(flagsAndAttributes == 0, kService, "flags 0, for synchronous I/O");
    fake::require(templateFile == nullptr, kService, "a port takes no template");
    Call call{kService};
    // A std::string must not be built from a null pointer, so without a name the recorded one
    // stays empty.
    if (fileName != nullptr) call.name = fileName;
    if (auto code = fake::device().record(std::move(call))) {
        // Used only to set the code: a failed open is reported as INVALID_HANDLE_VALUE, not as
        // FALSE.
        fake::failed(*code);
        return INVALID_HANDLE_VALUE;
    }
    return fake::device().openedHandle;
}

BOOL CloseHandle(HANDLE handle) {
    if (auto code = fake::device().record({Service::CloseHandle, handle}))
        return fake::failed(*code);
    return TRUE;
}

BOOL GetCommState(HANDLE file, LPDCB dcb) {
    // A missing record fails before record(), so the call does not show in calls() and uses up no
    // planned failure. The other services with a required pointer do the same.
    if (!fake::require(dcb != nullptr, Service::GetCommState, "no record to fill"))
        return fake::failed(ERROR_INVALID_PARAMETER);
    // Checked before the record is overwritten below. A wrong length is noted, and the record is
    // filled all the same.
    fake::require(dcb->DCBlength == sizeof(DCB), Service::GetCommState,
                  "the caller sets DCBlength to the size of the record");
    if (auto code = fake::device().record({Service::GetCommState, file}))
        return fake::failed(*code);
    *dcb = fake::device().state;
    return TRUE;
}

BOOL SetCommState(HANDLE file, LPDCB dcb) {
    if (!fake::require(dcb != nullptr, Service::SetCommState, "no record to apply"))
        return fake::failed(ERROR_INVALID_PARAMETER);
    Call call{Service::SetCommState, file};
    // Recorded before the outcome is known, so a test can see what was asked for even when the
    // call fails; the device's own state changes only on success.
    call.state = *dcb;
    if (auto code = fake::device().record(std::move(call))) return fake::failed(*code);
    fake::device().state = *dcb;
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    if (!fake::require(timeouts != nullptr, Service::GetCommTimeouts, "no record to fill"))
        return fake::failed(ERROR_INVALID_PARAMETER);
    if (auto code = fake::device().record({Service::GetCommTimeouts, file}))
        return fake::failed(*code);
    *timeouts = fake::device().timeouts;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    if (!fake::require(timeouts != nullptr, Service::SetCommTimeouts, "no timeouts to apply"))
        return fake::failed(ERROR_INVALID_PARAMETER);
    Call call{Service::SetCommTimeouts, file};
    call.timeouts = *timeouts;
    // On a planned failure this returns before the assignment, so GetCommTimeouts goes on giving
    // the old values.
    if (auto code = fake::device().record(std::move(call))) return fake::failed(*code);
    fake::device().timeouts = *timeouts;
    return TRUE;
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    // The flags are recorded and nothing more: bytes queued by deliver() stay for the next read.
    if (auto code = fake::device().record({Service::PurgeComm, file, flags}))
        return fake::failed(*code);
    return TRUE;
}

BOOL GetCommModemStatus(HANDLE file, LPDWORD modemStat) {
    if (!fake::require(modemStat != nullptr, Service::GetCommModemStatus, "no word to fill"))
        return fake::failed(ERROR_INVALID_PARAMETER);
    if (auto code = fake::device().record({Service::GetCommModemStatus, file}))
        return fake::failed(*code);
    *modemStat = fake::device().modemStatus;
    return TRUE;
}

BOOL EscapeCommFunction(HANDLE file, DWORD func) {
    // The function code is recorded but changes nothing, so modemStatus stays as the test set it.
    if (auto code = fake::device().record({Service::EscapeCommFunction, file, func}))
        return fake::failed(*code);
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped) {
    constexpr Service kService = Service::ReadFile;
    fake::require(overlapped == nullptr, kService, "a synchronous read has no overlapped record");
    // The checks stop at the first missing pointer, so a call lacking both notes only the count.
    if (!fake::require(numberOfBytesRead != nullptr, kService, "no count to fill") ||
        !fake::require(buffer != nullptr, kService, "no buffer"))
        return fake::failed(ERROR_INVALID_PARAMETER);
    *numberOfBytesRead = 0;
    // Waits before recording, so a held read is not in calls() until it is released, and a failure
    // planned during the hold can still fall on it.
    fake::device().waitWhileHeld();
    if (auto code = fake::device().record({kService, file, numberOfBytesToRead}))
        return fake::failed(*code);
    // Never waits for bytes: with an empty queue the read succeeds with a count of 0, much as a
    // read on a port does when its time runs out.
    const std::vector<BYTE> bytes = fake::device().take(numberOfBytesToRead);
    std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(buffer));
    *numberOfBytesRead = static_cast<DWORD>(bytes.size());
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite,
               LPDWORD numberOfBytesWritten, LPOVERLAPPED overlapped) {
    constexpr Service kService = Service::WriteFile;
    fake::require(overlapped == nullptr, kService, "a synchronous write has no overlapped record");
    if (!fake::require(numberOfBytesWritten != nullptr, kService, "no count to fill") ||
        !fake::require(buffer != nullptr, kService, "no buffer"))
        return fake::failed(ERROR_INVALID_PARAMETER);
    *numberOfBytesWritten = 0;
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    Call call{kService, file, numberOfBytesToWrite};
    // Keeps the full request, whatever the write limit. With a limit of 4, a write of 10 bytes is
    // recorded with all 10 and reports 4 written.
    call.data.assign(bytes, bytes + numberOfBytesToWrite);
    if (auto code = fake::device().record(std::move(call))) return fake::failed(*code);
    *numberOfBytesWritten = std::min(numberOfBytesToWrite, fake::device().writeLimit());
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    if (auto code = fake::device().record({Service::FlushFileBuffers, file}))
        return fake::failed(*code);
    return TRUE;
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments) {
    constexpr Service kService = Service::FormatMessageA;
    fake::require(flags == fake::kMessageFlags, kService,
                  "flags must be ALLOCATE_BUFFER | IGNORE_INSERTS | FROM_SYSTEM");
    fake::require(source == nullptr, kService, "a system message has no source");
    fake::require(languageId == LANG_USER_DEFAULT, kService, "language LANG_USER_DEFAULT");
    fake::require(size == 0, kService, "no minimum size");
    fake::require(arguments == nullptr, kService, "inserts are ignored, so no arguments");
    if (!fake::require(buffer != nullptr, kService, "no place for the allocated buffer"))
        return fake::failed(ERROR_INVALID_PARAMETER);
    // The planned failure returns 0, the length that stands for no text, and leaves the caller's
    // pointer unwritten.
    if (auto code = fake::device().record({kService, nullptr, messageId}))
        return fake::failed(*code);
    const std::optional<std::string> text = fake::device().message(messageId);
    if (!text) return fake::failed(ERROR_MR_MID_NOT_FOUND);
    // With ALLOCATE_BUFFER the argument is where the system puts the address of its buffer.
    *reinterpret_cast<LPSTR*>(buffer) = fake::device().allocateMessage(*text);
    // The length leaves out the terminating NUL: "abc" gives 3, although 4 bytes were allocated.
    return static_cast<DWORD>(text->size());
}

HLOCAL LocalFree(HLOCAL mem) {
    fake::device().record({Service::LocalFree, mem});
    // Success is a null result, also for a null argument. Freeing the same text twice ends up
    // below, because freeMessage has forgotten it by then.
    if (mem == nullptr || fake::device().freeMessage(mem)) return nullptr;
    fake::device().violated("LocalFree: memory the system did not allocate");
    SetLastError(ERROR_INVALID_HANDLE);
    // Returning the pointer itself is how LocalFree reports failure.
    return mem;
}

// The fake code page has one byte per character, so the wide text is as long as the bytes.
int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR multiByteStr, int multiByteCount,
                        LPWSTR wideCharStr, int wideCharCount) {
    constexpr Service kService = Service::MultiByteToWideChar;
    fake::require(codePage == CP_ACP, kService, "system texts are in the ANSI code page");
    if (!fake::require(multiByteStr != nullptr, kService, "no text") ||
        !fake::require(wideCharCount == 0 || wideCharStr != nullptr, kService, "no output buffer"))
        return fake::failed(ERROR_INVALID_PARAMETER);
    if (auto code = fake::device().record({kService, nullptr, codePage}))
        return fake::failed(*code);
    // A negative count means the text ends at its NUL, and the NUL is converted too: "abc" with -1
    // gives 4, but with a count of 3 it gives 3 and no terminator.
    const std::size_t length = multiByteCount < 0 ? std::strlen(multiByteStr) + 1
                                                  : static_cast<std::size_t>(multiByteCount);
    // An output size of 0 asks only for the length needed, which is why a null output buffer is
    // accepted in that case.
    if (wideCharCount == 0) return static_cast<int>(length);
    // Fails before anything is written, so a buffer that is too small is left untouched.
    if (static_cast<std::size_t>(wideCharCount) < length)
        return fake::failed(ERROR_INSUFFICIENT_BUFFER);
    std::transform(multiByteStr, multiByteStr + length, wideCharStr,
                   [](char byte) { return fake::fromAnsi(static_cast<unsigned char>(byte)); });
    return static_cast<int>(length);
}
