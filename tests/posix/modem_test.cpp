// Modem status and the escape functions, on a pseudo-terminal: it has no modem lines, but it
// does have break and output flow control.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <thread>

#include "platform/posix/modem.h"
#include "pty_pair.h"
#include "terminal_probes.h"

namespace {

using namespace serovix::posix;

// modem_status takes a bare word of TIOCM_ bits, so this table needs no port and covers the lines
// a pty cannot supply. The last row sets output bits alone and expects 0: bits other than the four
// inputs must be dropped, not passed through.
TEST(ModemStatus, ReportsEachInputLine) {
    const struct {
        const char* name;
        int lines;
        DWORD status;
    } rows[] = {
        {"none", 0, 0},
        {"CTS", TIOCM_CTS, MS_CTS_ON},
        {"DSR", TIOCM_DSR, MS_DSR_ON},
        {"ring", TIOCM_RI, MS_RING_ON},
        {"carrier", TIOCM_CD, MS_RLSD_ON},
        {"all inputs", TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CD,
         MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON},
        {"outputs are no status", TIOCM_DTR | TIOCM_RTS | TIOCM_LE, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(modem_status(row.lines), row.status);
    }
}

class ModemOnPty : public ::testing::Test {
protected:
    // ASSERT_NE is fatal here, so no test body runs without an open port. TearDown still runs
    // after such a failure, which is one reason for its check.
    void SetUp() override {
        port = open_port_by_name(pty.port_name());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    }
    // A test that closes the port itself sets `port` to INVALID_HANDLE_VALUE, and the handle is
    // then not closed a second time.
    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }

    // SetLastError first, so that a failure that sets no code shows.
    DWORD escape_error(DWORD code) {
        SetLastError(ERROR_SUCCESS);
        // After a success the thread's code is not looked at, so whatever the call left there
        // cannot turn a success into an error.
        return EscapeCommFunction(port, code) ? ERROR_SUCCESS : GetLastError();
    }

    // Reads the current settings first, so that only the two line modes change. A failed ASSERT
    // returns from this helper alone; the calling test goes on and compares its row.
    void set_line_modes(unsigned dtr, unsigned rts) {
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb)) << "error " << GetLastError();
        dcb.fDtrControl = dtr;
        dcb.fRtsControl = rts;
        ASSERT_TRUE(SetCommState(port, &dcb)) << "error " << GetLastError();
    }

    // Whether the far end has a byte to read within `ms`.
    bool far_end_readable(int ms) {
        // A poll that times out returns 0. The check of `revents` keeps a hang-up, which also
        // makes poll return 1, from counting as a byte.
        pollfd p{pty.master(), POLLIN, 0};
        return poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
    }

    // Constructed before SetUp opens the port by its name, and destroyed only after TearDown has
    // closed it.
    PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
};

// The query has to fail rather than report a word of zeros, which a caller could not tell from a
// device with all its inputs off.
TEST_F(ModemOnPty, ModemStatusIsNotSupported) {
    DWORD status = 0;
    EXPECT_FALSE(GetCommModemStatus(port, &status));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// The rows share one port, so their order counts: SETXON follows SETXOFF and lets output run again
// before RESETDEV. The codes 0 and CLRBREAK + 1 lie just outside the valid range at either end.
// SETBREAK and CLRBREAK have a test of their own, since not every system can hold a break.
TEST_F(ModemOnPty, EscapeCodesDoWhatThePtyCan) {
    const struct {
        const char* name;
        DWORD code;
        DWORD error;
    } rows[] = {
        {"SETDTR", SETDTR, ERROR_NOT_SUPPORTED},
        {"CLRDTR", CLRDTR, ERROR_NOT_SUPPORTED},
        {"SETRTS", SETRTS, ERROR_NOT_SUPPORTED},
        {"CLRRTS", CLRRTS, ERROR_NOT_SUPPORTED},
        {"SETXOFF", SETXOFF, ERROR_SUCCESS},
        {"SETXON", SETXON, ERROR_SUCCESS},
        {"RESETDEV", RESETDEV, ERROR_SUCCESS},
        {"0", 0, ERROR_INVALID_PARAMETER},
        {"10", CLRBREAK + 1, ERROR_INVALID_PARAMETER},
        {"MAXDWORD", MAXDWORD, ERROR_INVALID_PARAMETER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(escape_error(row.code), row.error);
    }
}

TEST_F(ModemOnPty, HoldsAndClearsABreakWhileTheFarEndIsThere) {
    // The probe needs the master's descriptor, so it runs before close_master. When it succeeds it
    // has already cleared its own break.
    if (const auto why = lacks_held_break(pty.master())) GTEST_SKIP() << *why;
    EXPECT_EQ(escape_error(SETBREAK), ERROR_SUCCESS);
    EXPECT_EQ(escape_error(CLRBREAK), ERROR_SUCCESS);
    pty.close_master();
    EXPECT_EQ(escape_error(SETBREAK), ERROR_DEVICE_NOT_CONNECTED);
}

// The two errors tell where a request ended. ERROR_INVALID_PARAMETER means the line mode ruled it
// out; ERROR_NOT_SUPPORTED means it passed that check and the pty had no such line. So under RTS
// toggle SETRTS gives the first, while SETDTR gives the second.
TEST_F(ModemOnPty, LinesTheDriverOwnsCannotBeDrivenByHand) {
    const struct {
        const char* name;
        unsigned dtr_mode;
        unsigned rts_mode;
        DWORD code;
        DWORD error;
    } rows[] = {
        {"RTS handshake, SETRTS", DTR_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE, SETRTS,
         ERROR_INVALID_PARAMETER},
        {"RTS handshake, CLRRTS", DTR_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE, CLRRTS,
         ERROR_INVALID_PARAMETER},
        {"RTS toggle, SETRTS", DTR_CONTROL_ENABLE, RTS_CONTROL_TOGGLE, SETRTS,
         ERROR_INVALID_PARAMETER},
        {"RTS toggle, CLRRTS", DTR_CONTROL_ENABLE, RTS_CONTROL_TOGGLE, CLRRTS,
         ERROR_INVALID_PARAMETER},
        {"RTS toggle, SETDTR still reaches the device", DTR_CONTROL_ENABLE, RTS_CONTROL_TOGGLE,
         SETDTR, ERROR_NOT_SUPPORTED},
        {"DTR handshake, SETDTR", DTR_CONTROL_HANDSHAKE, RTS_CONTROL_ENABLE, SETDTR,
         ERROR_INVALID_PARAMETER},
        {"DTR handshake, CLRDTR", DTR_CONTROL_HANDSHAKE, RTS_CONTROL_ENABLE, CLRDTR,
         ERROR_INVALID_PARAMETER},
        {"DTR handshake, SETRTS still reaches the device", DTR_CONTROL_HANDSHAKE,
         RTS_CONTROL_DISABLE, SETRTS, ERROR_NOT_SUPPORTED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both modes are set afresh for each row, so no row depends on what the one before left on
        // the shared port.
        set_line_modes(row.dtr_mode, row.rts_mode);
        EXPECT_EQ(escape_error(row.code), row.error);
    }
}

TEST_F(ModemOnPty, SetXoffHoldsOutputUntilSetXon) {
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = 10000;  // ends the writer should SETXON not work
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts)) << "error " << GetLastError();
    ASSERT_TRUE(EscapeCommFunction(port, SETXOFF)) << "error " << GetLastError();

    // Shared with the writer thread, so it is read only after join().
    DWORD written = 0;
    // The write has to wait while output is stopped, so it runs on its own thread and leaves this
    // one free to issue SETXON.
    std::thread writer([&] {
        const char byte = 'x';
        EXPECT_TRUE(WriteFile(port, &byte, 1, &written, nullptr)) << "error " << GetLastError();
    });
    // From here to join() the checks are EXPECT, not ASSERT: an early return would destroy a
    // joinable std::thread, which ends the whole program.
    EXPECT_FALSE(far_end_readable(300)) << "a byte got out while output was stopped";
    EXPECT_TRUE(EscapeCommFunction(port, SETXON)) << "error " << GetLastError();
    // 300 and 5000 ms together stay below the writer's 10000 ms, so its own time limit does not
    // end the write during these waits.
    EXPECT_TRUE(far_end_readable(5000));
    writer.join();
    EXPECT_EQ(written, 1u);
    char got = 0;
    EXPECT_EQ(::read(pty.master(), &got, 1), 1);
    EXPECT_EQ(got, 'x');
}

// A terminal that something else holds open (here the test's own copy of the pty's slave) would
// keep the stop past close; Windows starts every open with output running.
TEST_F(ModemOnPty, SetXoffDoesNotOutliveTheHandle) {
    // The port is closed with the stop still in force; no SETXON is sent anywhere in this test.
    ASSERT_TRUE(EscapeCommFunction(port, SETXOFF)) << "error " << GetLastError();
    ASSERT_TRUE(CloseHandle(port));
    // Stored in `port` again so that TearDown closes the new handle, or skips it if the open
    // failed.
    port = open_port_by_name(pty.port_name());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();

    COMMTIMEOUTS timeouts{};
    // With a multiplier of 0 the limit is 300 ms for any length, so output that is still stopped
    // shows as a count below 4 and not as a hang.
    timeouts.WriteTotalTimeoutConstant = 300;
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts)) << "error " << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port, "abcd", 4, &written, nullptr)) << "error " << GetLastError();
    EXPECT_EQ(written, 4u) << "output was still stopped after the reopen";
    EXPECT_EQ(pty.receive(4), (std::vector<unsigned char>{'a', 'b', 'c', 'd'}));
}

// Linux keeps a stop made by SETXOFF apart from XON/XOFF flow control: with fOutX on, an XON
// from the far end does not end it; only SETXON does.
TEST_F(ModemOnPty, WithXonXoffOnAnXonFromTheFarEndDoesNotEndASetXoff) {
    // Starting from the port's own settings changes nothing but fOutX, and leaves in `dcb` the
    // XonChar that the far end sends below.
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb)) << "error " << GetLastError();
    dcb.fOutX = 1;
    ASSERT_TRUE(SetCommState(port, &dcb)) << "error " << GetLastError();
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = 10000;  // ends the writer should SETXON not work
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts)) << "error " << GetLastError();
    ASSERT_TRUE(EscapeCommFunction(port, SETXOFF)) << "error " << GetLastError();

    DWORD written = 0;
    std::thread writer([&] {
        EXPECT_TRUE(WriteFile(port, "x", 1, &written, nullptr)) << "error " << GetLastError();
    });
    // The writer may or may not have reached WriteFile by now. Either order will do, because the
    // stop was set before the thread started.
    pty.send({static_cast<unsigned char>(dcb.XonChar)});
    EXPECT_FALSE(far_end_readable(300)) << "the far end's XON ended the stop";
    EXPECT_TRUE(EscapeCommFunction(port, SETXON)) << "error " << GetLastError();
    EXPECT_TRUE(far_end_readable(5000));
    writer.join();
    EXPECT_EQ(written, 1u);
}

TEST_F(ModemOnPty, RefusesBadHandlesAndMissingWords) {
    // With a valid pointer this open port gives ERROR_NOT_SUPPORTED, so the code here shows that
    // the missing word is noticed first.
    EXPECT_FALSE(GetCommModemStatus(port, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Keeps the old handle value for the calls below, while `port` is reset so that TearDown does
    // not close it again.
    HANDLE closed = port;
    CloseHandle(port);
    port = INVALID_HANDLE_VALUE;
    DWORD status = 0;
    EXPECT_FALSE(GetCommModemStatus(closed, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(EscapeCommFunction(closed, SETBREAK));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// With the master open the same status query fails as not supported; once it is closed, the lost
// device is what gets reported.
TEST_F(ModemOnPty, FailsAsDisconnectedOnceTheDeviceIsGone) {
    pty.close_master();
    DWORD status = 0;
    EXPECT_FALSE(GetCommModemStatus(port, &status));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(escape_error(SETXOFF), ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace
