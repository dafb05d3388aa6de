// Opening, exclusivity, the handle table and closing, on pseudo-terminals.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/comm.h"
#include "pty_pair.h"

namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// The process's open descriptors, to show that no path leaks one.
int open_descriptors() {
    int count = 0;
    DIR* const dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

// What a forked child gets when it tries to open `name` through CreateFileA.
DWORD code_of_open_in_child(const char* name) {
    const pid_t child = fork();
    if (child == 0) {
        const HANDLE port = open_port_by_name(name);
        _exit(port == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : MAXDWORD;
}

// The errno of a plain open() of `name` by an unprivileged program, 0 when it succeeds.
constexpr uid_t kNobody = 65534;
constexpr int kCouldNotDropPrivileges = 255;

int errno_of_unprivileged_open(const char* name) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(kCouldNotDropPrivileges);
        const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Handles : public testing::Test {
protected:
    PtyPair pty_;
};

TEST_F(Handles, OpenRefusalsGiveTheWindowsCodeAndLeakNothing) {
    char regular_file[] = "/tmp/serovix-handles-XXXXXX";
    const int file = mkstemp(regular_file);
    ASSERT_GE(file, 0);
    ::close(file);

    struct Refusal {
        const char* what;
        std::string name;
        DWORD access, share, disposition, flags;
        DWORD code;
    };
    constexpr DWORD kCreateAlways = 2;
    constexpr DWORD kShareRead = 1;
    constexpr DWORD kOverlapped = 0x40000000;
    const std::string pty = pty_.port_name();
    const Refusal refusals[] = {
        {"empty name", "", kReadWrite, 0, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
        {"missing folder", "/serovix-no-such-folder/port", kReadWrite, 0, OPEN_EXISTING, 0,
         ERROR_PATH_NOT_FOUND},
        {"missing device", "/dev/serovix-no-such-port", kReadWrite, 0, OPEN_EXISTING, 0,
         ERROR_FILE_NOT_FOUND},
        {"not a terminal", "/dev/null", kReadWrite, 0, OPEN_EXISTING, 0, ERROR_INVALID_FUNCTION},
        {"regular file", regular_file, kReadWrite, 0, OPEN_EXISTING, 0, ERROR_INVALID_FUNCTION},
        {"folder", "/tmp", kReadWrite, 0, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
        {"name too long", std::string(5000, 'a'), kReadWrite, 0, OPEN_EXISTING, 0,
         ERROR_FILENAME_EXCED_RANGE},
        {"creating", pty, kReadWrite, 0, kCreateAlways, 0, ERROR_INVALID_PARAMETER},
        {"read only", pty, GENERIC_READ, 0, OPEN_EXISTING, 0, ERROR_INVALID_PARAMETER},
        {"shared", pty, kReadWrite, kShareRead, OPEN_EXISTING, 0, ERROR_INVALID_PARAMETER},
        {"overlapped", pty, kReadWrite, 0, OPEN_EXISTING, kOverlapped, ERROR_INVALID_PARAMETER},
    };
    const int descriptors = open_descriptors();
    for (const Refusal& r : refusals) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateFileA(r.name.c_str(), r.access, r.share, nullptr, r.disposition, r.flags,
                              nullptr),
                  INVALID_HANDLE_VALUE)
            << r.what;
        EXPECT_EQ(GetLastError(), r.code) << r.what;
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(open_port_by_name(nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(open_descriptors(), descriptors);
    unlink(regular_file);

    // None of the refusals kept the terminal.
    const HANDLE port = open_port_by_name(pty_.port_name());
    EXPECT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(port));
}

// The node of a device that went away can outlive it; opening it finds no port, as opening an
// adapter that was unplugged does.
TEST_F(Handles, OpeningATerminalWhoseDeviceIsGoneFindsNoPort) {
    pty_.close_master();
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(open_port_by_name(pty_.port_name()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Handles, SecondOpenIsRefusedHereAndInOtherProcessesUntilClose) {
    const int descriptors = open_descriptors();
    const HANDLE port = open_port_by_name(pty_.port_name());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_NE(port, nullptr);

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(open_port_by_name(pty_.port_name()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code_of_open_in_child(pty_.port_name()), ERROR_ACCESS_DENIED);

    ASSERT_TRUE(CloseHandle(port));
    EXPECT_EQ(open_descriptors(), descriptors) << "the descriptor and the wake fd are closed";
    EXPECT_EQ(code_of_open_in_child(pty_.port_name()), ERROR_SUCCESS);
    const HANDLE again = open_port_by_name(pty_.port_name());
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(again));
}

// A child between fork and exec holds copies of the parent's descriptors, the port's among
// them; the port must be free for the next opener all the same once CloseHandle returns.
TEST_F(Handles, CopyOfTheDescriptorInAChildDoesNotKeepThePortHeld) {
    const HANDLE port = open_port_by_name(pty_.port_name());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    int release_child[2];
    ASSERT_EQ(pipe(release_child), 0);
    const pid_t child = fork();
    if (child == 0) {
        char ignored;
        ::close(release_child[1]);
        _exit(::read(release_child[0], &ignored, 1) >= 0 ? 0 : 1);  // until the parent lets go
    }
    ::close(release_child[0]);
    ASSERT_TRUE(CloseHandle(port));
    SetLastError(ERROR_SUCCESS);
    const HANDLE again = open_port_by_name(pty_.port_name());
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
    ::close(release_child[1]);
    waitpid(child, nullptr, 0);
    if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
}

// Programs that do not use flock are kept out by the terminal's exclusive flag, which must not
// outlive the port (on a pty it would).
TEST_F(Handles, ProgramsWithoutFlockAreShutOutUntilClose) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to open the terminal as another user";
    ASSERT_EQ(chmod(pty_.port_name(), 0666), 0);
    const HANDLE port = open_port_by_name(pty_.port_name());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    const int while_open = errno_of_unprivileged_open(pty_.port_name());
    if (while_open == kCouldNotDropPrivileges) GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(while_open, EBUSY);
    ASSERT_TRUE(CloseHandle(port));
    EXPECT_EQ(errno_of_unprivileged_open(pty_.port_name()), 0);
}

TEST_F(Handles, InvalidHandlesFailWith6AndTouchNoDescriptor) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_EQ(::write(pipe_fds[1], "hello", 5), 5);

    const HANDLE closed = open_port_by_name(pty_.port_name());
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(closed));
    // Takes the closed port's place in the table; the old handle must not name it.
    const HANDLE live = open_port_by_name(pty_.port_name());
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    EXPECT_NE(live, closed);

    const auto as_handle = [](intptr_t value) { return reinterpret_cast<HANDLE>(value); };
    const HANDLE invalid[] = {nullptr,       as_handle(12345),       INVALID_HANDLE_VALUE,
                              closed,        as_handle(1),           as_handle(2),
                              as_handle(pipe_fds[0]), as_handle(pipe_fds[1])};
    for (const HANDLE handle : invalid) {
        const auto expect_invalid = [&](BOOL result, const char* call) {
            EXPECT_FALSE(result) << call << " " << handle;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << call << " " << handle;
            SetLastError(ERROR_SUCCESS);
        };
        unsigned char buffer[8] = {};
        DWORD count = 77;
        COMMTIMEOUTS timeouts{};
        SetLastError(ERROR_SUCCESS);
        expect_invalid(ReadFile(handle, buffer, 5, &count, nullptr), "ReadFile");
        EXPECT_EQ(count, 0u);
        count = 77;
        expect_invalid(WriteFile(handle, "xy", 2, &count, nullptr), "WriteFile");
        EXPECT_EQ(count, 0u);
        expect_invalid(GetCommTimeouts(handle, &timeouts), "GetCommTimeouts");
        expect_invalid(SetCommTimeouts(handle, &timeouts), "SetCommTimeouts");
        expect_invalid(PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR), "PurgeComm");
        expect_invalid(FlushFileBuffers(handle), "FlushFileBuffers");
        expect_invalid(CloseHandle(handle), "CloseHandle");
    }

    int waiting = 0;
    ASSERT_EQ(ioctl(pipe_fds[0], FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 5) << "the pipe was read or written through a forged handle";
    for (const int fd : {0, 1, 2, pipe_fds[0], pipe_fds[1]})
        EXPECT_NE(fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " was closed";
    COMMTIMEOUTS timeouts{};
    EXPECT_TRUE(GetCommTimeouts(live, &timeouts)) << "the live port suffered";

    EXPECT_TRUE(CloseHandle(live));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(live));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

// One slot reopened past every generation a handle has room for where pointers are 32 bits wide
// (2^15): each handle stays positive, so never 0 or -1 and the same after the trip through a
// Java long, and none names the port the slot held just before.
TEST_F(Handles, ReopeningOneSlotPastEveryGenerationKeepsHandlesPositiveAndFresh) {
    constexpr int kReopens = (1 << 15) + 2;
    HANDLE previous = INVALID_HANDLE_VALUE;
    for (int i = 0; i < kReopens; ++i) {
        const HANDLE port = open_port_by_name(pty_.port_name());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError() << " at " << i;
        const auto as_long = static_cast<int64_t>(reinterpret_cast<intptr_t>(port));
        ASSERT_GT(as_long, 0) << "at " << i;
        ASSERT_NE(port, previous) << "at " << i;
        ASSERT_TRUE(CloseHandle(port)) << "at " << i;
        previous = port;
    }
}

TEST_F(Handles, ManyPortsAtOnceGetDistinctHandles) {
    constexpr int kPorts = 8;
    std::vector<std::unique_ptr<PtyPair>> pairs;
    std::vector<HANDLE> ports;
    for (int i = 0; i < kPorts; ++i) {
        pairs.push_back(std::make_unique<PtyPair>());
        ports.push_back(open_port_by_name(pairs.back()->port_name()));
        ASSERT_NE(ports.back(), INVALID_HANDLE_VALUE) << GetLastError();
    }
    // Each handle reaches its own port: data written through it comes out at its own master.
    for (int i = 0; i < kPorts; ++i) {
        const auto mark = static_cast<unsigned char>('A' + i);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(ports[i], &mark, 1, &written, nullptr));
        EXPECT_EQ(pairs[i]->receive(1), std::vector<unsigned char>{mark});
    }
    for (const HANDLE port : ports) EXPECT_TRUE(CloseHandle(port));
}

}  // namespace
