// A scripted serial device behind the platform services of comm.h, for testing the natives
// without a port. It records every call with its arguments, fails any call with a chosen code
// (setting the calling thread's last error, as Windows does), hands out scripted outputs, and
// notes every argument that Windows would not accept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/comm.h"

namespace fake {

enum class Service {
    CreateFileA,
    CloseHandle,
    GetCommState,
    SetCommState,
    GetCommTimeouts,
    SetCommTimeouts,
    PurgeComm,
    GetCommModemStatus,
    EscapeCommFunction,
    ReadFile,
    WriteFile,
    FlushFileBuffers,
    FormatMessageA,
    LocalFree,
    MultiByteToWideChar,
};

const char* nameOf(Service service);
std::ostream& operator<<(std::ostream& out, Service service);

// One call as a native made it. Only the fields that the service takes are filled.
struct Call {
    Service service;
    HANDLE handle = nullptr;
    DWORD value = 0;           // escape code, purge flags, bytes asked for, message id, code page
    std::string name{};        // CreateFileA: the device name's bytes
    DCB state{};               // SetCommState: the record passed
    COMMTIMEOUTS timeouts{};   // SetCommTimeouts: the values passed
    std::vector<BYTE> data{};  // WriteFile: the bytes handed over
};

// The state a port commonly has on first use.
DCB freshState();

class Device {
public:
    // Back to a fresh port: no calls on record, nothing scripted, nothing received.
    void reset();

    // The nth call of `service` from now fails with `code`.
    void fail(Service service, DWORD code, int nth = 1);

    // Outputs, read and written by the services between calls.
    DCB state = freshState();       // what GetCommState reports; SetCommState stores here
    COMMTIMEOUTS timeouts{};        // what GetCommTimeouts reports; SetCommTimeouts stores here
    DWORD modemStatus = 0;          // what GetCommModemStatus reports
    HANDLE openedHandle = nullptr;  // what a successful CreateFileA returns

    // Bytes that arrived at the port; each ReadFile takes what it asks for, or what there is.
    void deliver(const std::vector<BYTE>& bytes);
    // Each WriteFile reports at most this many bytes written, as when the write timeouts end it.
    void acceptAtMost(DWORD count);
    // The system's text for a code, in the ANSI code page. Codes without one have no text.
    void setMessage(DWORD code, std::string text);

    // Makes every ReadFile wait inside the call until releaseReads().
    void holdReads();
    // True once a ReadFile is waiting; false if none came within `limit`.
    bool waitUntilReadHeld(std::chrono::seconds limit);
    void releaseReads();

    std::vector<Call> calls() const;
    std::vector<Call> callsOf(Service service) const;
    void forgetCalls();
    // What the natives passed that Windows would refuse or that would break the process.
    std::vector<std::string> violations() const;
    // Message buffers the system allocated and nobody gave back.
    std::size_t messagesNotFreed() const;

    // For the services themselves.
    std::optional<DWORD> record(Call call);
    void violated(std::string what);
    std::vector<BYTE> take(DWORD count);
    DWORD writeLimit() const;
    std::optional<std::string> message(DWORD code) const;
    LPSTR allocateMessage(const std::string& text);
    bool freeMessage(HLOCAL mem);
    void waitWhileHeld();

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<Service, int> callCounts_;
    std::map<Service, std::map<int, DWORD>> failures_;
    std::deque<BYTE> received_;
    DWORD writeLimit_ = MAXDWORD;
    std::map<DWORD, std::string> messages_;
    std::set<const char*> allocatedMessages_;
    std::vector<std::string> violations_;
    std::condition_variable readGate_;
    bool readsHeld_ = false;
    int readsWaiting_ = 0;
};

// The one device behind the free functions of comm.h.
Device& device();

}  // namespace fake

// So that tests compare and print the platform's records as wholes.
bool operator==(const DCB& a, const DCB& b);
bool operator==(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b);
void PrintTo(const DCB& state, std::ostream* out);
void PrintTo(const COMMTIMEOUTS& timeouts, std::ostream* out);
