// The handle table, CreateFileA and CloseHandle.

#include "handles.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "io.h"
#include "line_state.h"
#include "modem.h"
#include "port_name.h"

namespace serovix::posix {

namespace {

// Gives a port's device back: once this returns, the device can be opened again. What the open
// took is given back by hand, not left to close(): a child process between fork and exec holds
// a copy of the descriptor, and with it the lock, and the exclusive flag belongs to the
// terminal, which outlives close while anything else holds it open (a pty's slave does).
void release_device(Port& port) {
    if (port.fd >= 0) {
        ioctl(port.fd, TIOCNXCL);
        flock(port.fd, LOCK_UN);
        ::close(port.fd);
    }
    if (port.wake_fd >= 0) ::close(port.wake_fd);
}

struct ReleaseDevice {
    void operator()(Port* port) const {
        release_device(*port);
        delete port;
    }
};
using OwnedPort = std::unique_ptr<Port, ReleaseDevice>;

// A handle holds its slot's index + 1 in the low bits and the slot's generation, never 0,
// above them: so no handle is 0 or looks like a small descriptor number, and the handle of a
// closed port never names the next port to use the slot. The top bit stays clear, so that no
// handle is INVALID_HANDLE_VALUE.
constexpr unsigned kSlotBits = 16;
constexpr uintptr_t kSlotMask = (uintptr_t{1} << kSlotBits) - 1;
constexpr size_t kMaxSlots = kSlotMask;
constexpr unsigned kNoSlot = ~0u;

// A slot's state is one atomic word, so that finding a port and counting a use take no lock:
// the count of calls using the port in the low bits, then whether a port is open in the slot and
// whether it is closing, then the generation of the slot's current or next port.
constexpr unsigned kUseBits = 24;
constexpr uint64_t kUseMask = (uint64_t{1} << kUseBits) - 1;
constexpr uint64_t kOpen = uint64_t{1} << kUseBits;
constexpr uint64_t kClosing = kOpen << 1;
constexpr unsigned kGenerationShift = kUseBits + 2;
constexpr uintptr_t kGenerationMask =
    std::min<uint64_t>((UINTPTR_MAX >> 1) >> kSlotBits, UINT64_MAX >> kGenerationShift);

}  // namespace

// One entry of the handle table; never freed once made.
struct HandleSlot {
    std::atomic<uint64_t> state{uint64_t{1} << kGenerationShift};  // free, at generation 1
    Port* port = nullptr;  // set before the state says open; cleared after the last use ended
    unsigned next_free = kNoSlot;
};

namespace {

using Slot = HandleSlot;

uint64_t next_generation(uint64_t generation) {
    const uint64_t next = (generation + 1) & kGenerationMask;
    return next == 0 ? 1 : next;
}

class HandleTable {
public:
    // INVALID_HANDLE_VALUE with the last error set when the table is full.
    HANDLE add(OwnedPort port) {
        std::lock_guard<std::mutex> lock(mutex_);
        const unsigned index = take_free_slot();
        if (index == kNoSlot) {
            fail(ERROR_TOO_MANY_OPEN_FILES);
            return INVALID_HANDLE_VALUE;
        }
        Slot& slot = slot_at(index);
        slot.port = port.release();
        // A free slot has no uses: a lookup only counts one on an open port.
        const uint64_t generation = slot.state.load(std::memory_order_relaxed) >> kGenerationShift;
        slot.state.store((generation << kGenerationShift) | kOpen, std::memory_order_release);
        const uintptr_t value = (static_cast<uintptr_t>(generation) << kSlotBits) | (index + 1);
        return reinterpret_cast<HANDLE>(value);
    }

    // The port `handle` names with one more use counted, or null.
    Port* begin_use(HANDLE handle, Slot*& used) const {
        Slot* const slot = find(handle);
        if (slot == nullptr) return nullptr;
        const uint64_t open = (generation_of(handle) << kGenerationShift) | kOpen;
        uint64_t state = slot->state.load(std::memory_order_relaxed);
        do {
            if ((state & ~kUseMask) != open) return nullptr;
        } while (!slot->state.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                                    std::memory_order_relaxed));
        used = slot;
        return slot->port;
    }

    void end_use(Slot& slot) {
        const uint64_t before = slot.state.fetch_sub(1, std::memory_order_acq_rel);
        if ((before & kUseMask) == 1 && (before & kClosing) != 0) {
            // The closer checks the count under the mutex: taking it here means the wake-up
            // cannot fall between its check and its wait.
            std::lock_guard<std::mutex> lock(mutex_);
            idle_.notify_all();
        }
    }

    // Invalidates `handle` at once, ends the calls blocked on its port and waits until no call
    // uses the port; then the port is the caller's to release. Null when `handle` is not valid.
    OwnedPort remove(HANDLE handle) {
        std::unique_lock<std::mutex> lock(mutex_);
        Slot* const slot = find(handle);
        if (slot == nullptr) return nullptr;
        const uint64_t generation = generation_of(handle);
        const uint64_t open = (generation << kGenerationShift) | kOpen;
        // Only a remove, under the mutex, changes the flags and the generation: the uses alone
        // may change meanwhile.
        uint64_t state = slot->state.load(std::memory_order_relaxed);
        do {
            if ((state & ~kUseMask) != open) return nullptr;
        } while (!slot->state.compare_exchange_weak(state, state | kClosing,
                                                    std::memory_order_acq_rel));
        Port* const port = slot->port;
        interrupt_all(*port);
        idle_.wait(lock, [&] {
            return (slot->state.load(std::memory_order_acquire) & kUseMask) == 0;
        });
        slot->port = nullptr;
        slot->state.store(next_generation(generation) << kGenerationShift,
                          std::memory_order_relaxed);
        slot->next_free = free_;
        free_ = static_cast<unsigned>(index_of(handle));
        return OwnedPort(port);
    }

private:
    static constexpr unsigned kChunkBits = 8;
    static constexpr size_t kChunkSize = size_t{1} << kChunkBits;
    using Chunk = std::array<Slot, kChunkSize>;

    // The slot's index in the table; past the end for a handle with no slot bits.
    static uintptr_t index_of(HANDLE handle) {
        return (reinterpret_cast<uintptr_t>(handle) & kSlotMask) - 1;
    }

    static uint64_t generation_of(HANDLE handle) {
        return reinterpret_cast<uintptr_t>(handle) >> kSlotBits;
    }

    Slot& slot_at(unsigned index) const {
        return (*chunks_[index >> kChunkBits].load(std::memory_order_acquire))[index % kChunkSize];
    }

    // The slot that `handle` points into, or null; whether it holds that handle's port is for
    // the caller to check against the slot's state.
    Slot* find(HANDLE handle) const {
        const uintptr_t index = index_of(handle);
        if (index >= kMaxSlots || generation_of(handle) > kGenerationMask) return nullptr;
        Chunk* const chunk = chunks_[index >> kChunkBits].load(std::memory_order_acquire);
        return chunk == nullptr ? nullptr : &(*chunk)[index % kChunkSize];
    }

    // Slots are never freed or moved, so that a lookup may hold one without a lock.
    unsigned take_free_slot() {
        if (free_ != kNoSlot) {
            const unsigned slot = free_;
            free_ = slot_at(slot).next_free;
            return slot;
        }
        if (slots_ >= kMaxSlots) return kNoSlot;
        const unsigned slot = slots_++;
        std::atomic<Chunk*>& chunk = chunks_[slot >> kChunkBits];
        if (chunk.load(std::memory_order_relaxed) == nullptr)
            chunk.store(new Chunk, std::memory_order_release);
        return slot;
    }

    std::mutex mutex_;      // guards adding and removing, and free_ and slots_
    std::condition_variable idle_;  // the last use of a closing port ended
    std::array<std::atomic<Chunk*>, (kMaxSlots >> kChunkBits) + 1> chunks_{};
    unsigned slots_ = 0;       // slots taken into use so far
    unsigned free_ = kNoSlot;  // the most recently freed slot, linked through next_free
};

// Never destroyed: threads of the host may still be calling in while the process exits.
HandleTable& table() {
    static HandleTable* const instance = new HandleTable;
    return *instance;
}

HANDLE refuse(DWORD code) {
    fail(code);
    return INVALID_HANDLE_VALUE;
}

OwnedPort refuse_errno(int err) {
    fail_errno(err, ErrnoSite::Open);
    return nullptr;
}

// Only what the natives ask for: a read-write, exclusive, synchronous open of an existing device.
bool supported_open(DWORD access, DWORD shareMode, DWORD creationDisposition,
                    DWORD flagsAndAttributes, HANDLE templateFile) {
    return access == (GENERIC_READ | GENERIC_WRITE) && shareMode == 0 &&
           creationDisposition == OPEN_EXISTING && flagsAndAttributes == 0 &&
           templateFile == nullptr;
}

int open_device(const char* name) {
    // Non-blocking for good: all transfers wait in poll(), and the open does not wait for the
    // carrier.
    int fd;
    do {
        fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// flock conflicts with every other open of the device, in this process too, and also holds
// against root, which TIOCEXCL does not.
bool lock_device(int fd) {
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Linux says ENOENT for a missing folder on the way as well; Windows tells the two apart.
bool folder_exists(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return true;  // the working folder
    struct stat folder {};
    const std::string name = slash == 0 ? "/" : path.substr(0, slash);
    return stat(name.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
}

OwnedPort refuse_missing(const char* name) {
    return refuse_errno(folder_exists(name) ? ENOENT : ENOTDIR);
}

OwnedPort open_port(const char* name) {
    OwnedPort port(new Port);
    const int fd = open_device(name);
    if (fd < 0) return errno == ENOENT ? refuse_missing(name) : refuse_errno(errno);
    if (isatty(fd) != 1 || !lock_device(fd)) {
        const int err = errno;
        ::close(fd);
        return refuse_errno(err);
    }
    port->fd = fd;  // held by us alone from here on, so release_device may give it back
    if (ioctl(fd, TIOCEXCL) != 0) return refuse_errno(errno);
    port->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (port->wake_fd < 0) return refuse_errno(errno);
    if (!init_line_state(*port)) return nullptr;
    // A stop made by SETXOFF outlives close as the exclusive flag does; Windows starts every
    // open with output running.
    if (const int err = restart_output(fd); err != 0) return refuse_errno(err);
    return port;
}

}  // namespace

PortUse::PortUse(HANDLE handle) : port_(nullptr) {
    port_ = table().begin_use(handle, slot_);
    if (port_ == nullptr) fail(ERROR_INVALID_HANDLE);
}

PortUse::~PortUse() {
    if (port_ != nullptr) table().end_use(*slot_);
}

}  // namespace serovix::posix

using serovix::posix::fail;
using serovix::posix::guarded;
using serovix::posix::open_port;
using serovix::posix::OwnedPort;
using serovix::posix::refuse;
using serovix::posix::standard_utf8;
using serovix::posix::supported_open;
using serovix::posix::table;

// The security attributes are ignored: our handles are never inherited anyway.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    return guarded(INVALID_HANDLE_VALUE, [&] {
        if (!supported_open(desiredAccess, shareMode, creationDisposition, flagsAndAttributes,
                            templateFile))
            return refuse(ERROR_INVALID_PARAMETER);
        if (fileName == nullptr || *fileName == '\0') return refuse(ERROR_PATH_NOT_FOUND);
        const std::string name = standard_utf8(fileName);
        // No file name holds a NUL: cut there, the name would open another device.
        if (name.find('\0') != std::string::npos) return refuse(ERROR_FILE_NOT_FOUND);
        OwnedPort port = open_port(name.c_str());
        if (!port) return INVALID_HANDLE_VALUE;
        return table().add(std::move(port));
    });
}

BOOL CloseHandle(HANDLE handle) {
    return guarded(FALSE, [&] {
        const OwnedPort port = table().remove(handle);
        if (!port) return fail(ERROR_INVALID_HANDLE);
        return TRUE;  // the device is released as `port` goes
    });
}
