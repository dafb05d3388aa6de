// Line settings: Windows' checks on a DCB, DCB <-> termios, and GetCommState/SetCommState on a
// pseudo-terminal, which forces 8 data bits and no parity but keeps every rate.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <array>
#include <cstring>

#include "platform/posix/line_state.h"
#include "pty_pair.h"
#include "terminal_probes.h"

namespace {

using namespace serovix::posix;

// The kernel's BOTHER ("rate in c_ospeed"), which <termios.h> knows only by this name.
constexpr tcflag_t kAnyRate = CBAUDEX;

using DcbBytes = std::array<unsigned char, sizeof(DCB)>;

// Compared as bytes, so that every field and every reserved bit counts.
DcbBytes bytes_of(const DCB& dcb) {
    // Copying the whole object takes in the bit-fields and reserved words, and std::array brings
    // the == that EXPECT_EQ needs, along with a byte dump when two values differ.
    DcbBytes bytes{};
    std::memcpy(bytes.data(), &dcb, sizeof dcb);
    return bytes;
}

// The same view of the kernel's record, so that a check before and after a refused call covers the
// four flag words, both speeds and every control character.
std::array<unsigned char, sizeof(Termios2)> bytes_of(const Termios2& t) {
    std::array<unsigned char, sizeof(Termios2)> bytes{};
    std::memcpy(bytes.data(), &t, sizeof t);
    return bytes;
}

// The starting point of most rows. It has to pass validate() as it stands, or a row that spoils
// one field could be refused for some other reason. DCB{} zeroes the fields not named here, which
// gives the byte comparisons fixed values for them.
DCB dcb_8n1(DWORD rate = 9600) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = rate;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // These two must differ, since equal XON and XOFF are refused even with XON/XOFF flow off.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

// A terminal as a shell leaves it: everything that would alter bytes is on.
Termios2 cooked_tty() {
    // Used as the old state that to_termios() starts from. A conversion that only added bits and
    // never cleared any would leave some of these behind and fail the raw-mode and mask checks.
    Termios2 t{};
    t.c_iflag = ICRNL | INLCR | IGNCR | ISTRIP | IXANY | INPCK | PARMRK | IGNPAR | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    // PARENB without PARODD is even parity, so this is 7 data bits, even parity, 1 stop bit, with
    // RTS/CTS on. An 8N1 DCB has to undo the first two and the flow control.
    t.c_cflag = B38400 | CS7 | PARENB | CRTSCTS;
    t.c_ispeed = t.c_ospeed = 38400;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    // The opposite of what raw mode needs (1 and 0), so a test can see both values replaced.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 5;
    return t;
}

// One table row: a label for SCOPED_TRACE and an edit to a good DCB. A plain function pointer is
// enough because the lambdas capture nothing.
struct DcbChange {
    const char* name;
    void (*apply)(DCB&);
};

// What Windows refuses with ERROR_INVALID_PARAMETER, each from an otherwise good DCB.
const DcbChange kRefused[] = {
    {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
    {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
    {"5 data bits, 2 stop bits", [](DCB& d) { d.ByteSize = 5; d.StopBits = TWOSTOPBITS; }},
    {"6 data bits, 1.5 stop bits", [](DCB& d) { d.ByteSize = 6; d.StopBits = ONE5STOPBITS; }},
    {"8 data bits, 1.5 stop bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
    {"parity 5", [](DCB& d) { d.Parity = SPACEPARITY + 1; }},
    {"stop bits 3", [](DCB& d) { d.StopBits = TWOSTOPBITS + 1; }},
    {"rate 0", [](DCB& d) { d.BaudRate = 0; }},
    {"XON same as XOFF", [](DCB& d) { d.XoffChar = d.XonChar; }},
    {"XON same as XOFF, no XON/XOFF flow", [](DCB& d) { d.XonChar = d.XoffChar = 0; }},
    {"DTR control 3", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE + 1; }},
};

// Each row edits a fresh DCB, so changes do not pile up and a refusal belongs to that row alone.
// The same table is run again through SetCommState on the pty further down.
TEST(DcbValidation, RefusesWhatWindowsRefuses) {
    for (const DcbChange& row : kRefused) {
        SCOPED_TRACE(row.name);
        DCB dcb = dcb_8n1();
        row.apply(dcb);
        EXPECT_EQ(validate(dcb), ERROR_INVALID_PARAMETER);
    }
}

// The near side of the limits in kRefused. With 5 data bits, 1.5 stop bits pass and 2 do not; with
// 8 data bits it is the other way round. Any rate from 1 to MAXDWORD passes here, because whether
// a device can run it is found out only when it is set.
TEST(DcbValidation, AcceptsTheEdgesWindowsAccepts) {
    const DcbChange accepted[] = {
        {"8N1", [](DCB&) {}},
        {"5 data bits, 1.5 stop bits", [](DCB& d) { d.ByteSize = 5; d.StopBits = ONE5STOPBITS; }},
        {"5 data bits, 1 stop bit", [](DCB& d) { d.ByteSize = 5; }},
        {"8 data bits, 2 stop bits", [](DCB& d) { d.StopBits = TWOSTOPBITS; }},
        {"space parity", [](DCB& d) { d.Parity = SPACEPARITY; }},
        {"rate 1", [](DCB& d) { d.BaudRate = 1; }},
        {"highest rate", [](DCB& d) { d.BaudRate = MAXDWORD; }},
        {"DTR handshake, RTS toggle",
         [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; d.fRtsControl = RTS_CONTROL_TOGGLE; }},
        {"any XON and XOFF that differ", [](DCB& d) { d.XonChar = 0; d.XoffChar = '\xff'; }},
    };
    for (const DcbChange& row : accepted) {
        SCOPED_TRACE(row.name);
        DCB dcb = dcb_8n1();
        row.apply(dcb);
        EXPECT_EQ(validate(dcb), ERROR_SUCCESS);
    }
}

TEST(DcbToTermios, PutsTheDeviceInRawBinaryMode) {
    const Termios2 t = to_termios(dcb_8n1(), cooked_tty());
    // An exact comparison, so each converting flag of cooked_tty() must be gone. With INPCK on and
    // both IGNPAR and PARMRK off, termios delivers a byte with a parity error as a zero byte
    // rather than dropping or marking it.
    EXPECT_EQ(t.c_iflag, tcflag_t{IGNBRK | INPCK});  // a received break is no byte
    EXPECT_EQ(t.c_oflag, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    // CLOCAL makes the line ignore carrier, CREAD turns the receiver on, and HUPCL lowers the
    // modem lines at the last close. None of the three is set in cooked_tty(), so the conversion
    // has to add them.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | HUPCL), CLOCAL | CREAD | HUPCL);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CRTSCTS), CS8);
    // A blocking read waits for at least one byte and uses no timer. With the old 0 and 5 it could
    // return empty after half a second.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

// Each row changes one setting and looks only at the bits that code it. The old state has CS7,
// PARENB and CRTSCTS on, so rows expecting other values also prove that the old ones were cleared.
// CS5 is zero, for example: if the size bits were merely OR-ed in, the 5-bit row would still read
// CS7.
TEST(DcbToTermios, CodesEachSetting) {
    struct Row {
        const char* name;
        void (*apply)(DCB&);
        // A pointer to member picks the flag word, so input and control flags can share one table.
        uint32_t Termios2::*flags;
        // The mask must cover every bit that could confuse the row. 1.5 stop bits use the same
        // CSTOPB as 2 and are told apart only by CS5, so that row masks both.
        tcflag_t mask;
        tcflag_t bits;
    };
    // The three bits are read together: PARENB alone is even, with PARODD odd, with CMSPAR space,
    // and with both mark. Masking all three catches a leftover bit that would turn one parity into
    // another.
    const tcflag_t parity = PARENB | PARODD | CMSPAR;
    const Row rows[] = {
        {"5 data bits", [](DCB& d) { d.ByteSize = 5; }, &Termios2::c_cflag, CSIZE, CS5},
        {"6 data bits", [](DCB& d) { d.ByteSize = 6; }, &Termios2::c_cflag, CSIZE, CS6},
        {"7 data bits", [](DCB& d) { d.ByteSize = 7; }, &Termios2::c_cflag, CSIZE, CS7},
        {"8 data bits", [](DCB&) {}, &Termios2::c_cflag, CSIZE, CS8},
        {"1 stop bit", [](DCB&) {}, &Termios2::c_cflag, CSTOPB, 0},
        {"2 stop bits", [](DCB& d) { d.StopBits = TWOSTOPBITS; }, &Termios2::c_cflag, CSTOPB,
         CSTOPB},
        {"1.5 stop bits", [](DCB& d) { d.ByteSize = 5; d.StopBits = ONE5STOPBITS; },
         &Termios2::c_cflag, CSIZE | CSTOPB, CS5 | CSTOPB},
        {"no parity", [](DCB&) {}, &Termios2::c_cflag, parity, 0},
        {"odd parity", [](DCB& d) { d.Parity = ODDPARITY; }, &Termios2::c_cflag, parity,
         PARENB | PARODD},
        {"even parity", [](DCB& d) { d.Parity = EVENPARITY; }, &Termios2::c_cflag, parity,
         PARENB},
        {"mark parity", [](DCB& d) { d.Parity = MARKPARITY; }, &Termios2::c_cflag, parity,
         PARENB | CMSPAR | PARODD},
        {"space parity", [](DCB& d) { d.Parity = SPACEPARITY; }, &Termios2::c_cflag, parity,
         PARENB | CMSPAR},
        {"CTS output flow", [](DCB& d) { d.fOutxCtsFlow = 1; }, &Termios2::c_cflag, CRTSCTS,
         CRTSCTS},
        {"RTS handshake", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; },
         &Termios2::c_cflag, CRTSCTS, CRTSCTS},
        {"RTS toggle", [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }, &Termios2::c_cflag,
         CRTSCTS, 0},
        {"DSR output flow", [](DCB& d) { d.fOutxDsrFlow = 1; }, &Termios2::c_cflag, CRTSCTS, 0},
        {"XON/XOFF output flow", [](DCB& d) { d.fOutX = 1; }, &Termios2::c_iflag,
         IXON | IXOFF | IXANY, IXON},
        {"XON/XOFF input flow", [](DCB& d) { d.fInX = 1; }, &Termios2::c_iflag,
         IXON | IXOFF | IXANY, IXOFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DCB dcb = dcb_8n1();
        row.apply(dcb);
        const Termios2 t = to_termios(dcb, cooked_tty());
        // .* binds tighter than &, so this takes the chosen word first and masks it afterwards.
        EXPECT_EQ(t.*row.flags & row.mask, row.bits);
    }
}

// '\xfe' is negative where char is signed. It has to arrive in the unsigned c_cc slot as 0xfe,
// which is why the second character is above 0x7f.
TEST(DcbToTermios, CodesXonAndXoffAsStartAndStop) {
    DCB dcb = dcb_8n1();
    dcb.XonChar = 'Q';
    dcb.XoffChar = '\xfe';
    const Termios2 t = to_termios(dcb, cooked_tty());
    EXPECT_EQ(t.c_cc[VSTART], 'Q');
    EXPECT_EQ(t.c_cc[VSTOP], 0xfe);
}

// A rate with a B constant is coded by it, any other by kAnyRate, and the number goes into both
// speed fields either way. So 9600 gives B9600 with c_ospeed 9600, while 12345 gives kAnyRate with
// c_ospeed 12345. 4000000 and 4000001 stand on either side of the highest constant.
TEST(DcbToTermios, CodesStandardRatesAsConstantsAndOthersInSpeedFields) {
    const struct {
        DWORD rate;
        tcflag_t code;
    } rows[] = {
        {50, B50},           {9600, B9600},     {115200, B115200},  {4000000, B4000000},
        {250000, kAnyRate},  {12345, kAnyRate}, {4000001, kAnyRate}, {MAXDWORD, kAnyRate},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        const Termios2 t = to_termios(dcb_8n1(row.rate), cooked_tty());
        EXPECT_EQ(t.c_cflag & CBAUD, row.code);
        EXPECT_EQ(t.c_cflag & CIBAUD, 0u) << "input must follow the output rate";
        EXPECT_EQ(t.c_ospeed, row.rate);
        EXPECT_EQ(t.c_ispeed, row.rate);
    }
}

// A round trip in which the same DCB is both the source of the termios and the shadow. Fields
// termios can hold come back through it, the rest through the shadow, and the result must match
// byte for byte. This cannot show which of the two a field came from; the next test uses a
// different shadow for that.
TEST(TermiosToDcb, ReadsEveryFieldBackAsSet) {
    const DcbChange rows[] = {
        {"9600 8N1", [](DCB&) {}},
        {"250000", [](DCB& d) { d.BaudRate = 250000; }},
        {"4000000", [](DCB& d) { d.BaudRate = 4000000; }},
        {"5 data bits, 1.5 stop bits", [](DCB& d) { d.ByteSize = 5; d.StopBits = ONE5STOPBITS; }},
        {"6 data bits, 2 stop bits", [](DCB& d) { d.ByteSize = 6; d.StopBits = TWOSTOPBITS; }},
        {"7 odd", [](DCB& d) { d.ByteSize = 7; d.Parity = ODDPARITY; }},
        {"even", [](DCB& d) { d.Parity = EVENPARITY; }},
        {"mark", [](DCB& d) { d.Parity = MARKPARITY; }},
        {"space", [](DCB& d) { d.Parity = SPACEPARITY; }},
        {"CTS flow only", [](DCB& d) { d.fOutxCtsFlow = 1; }},
        {"RTS handshake only", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }},
        {"CTS flow and RTS handshake",
         [](DCB& d) { d.fOutxCtsFlow = 1; d.fRtsControl = RTS_CONTROL_HANDSHAKE; }},
        {"XON/XOFF both ways, own chars",
         [](DCB& d) { d.fOutX = d.fInX = 1; d.XonChar = 'a'; d.XoffChar = 'b'; }},
        {"everything termios cannot hold", [](DCB& d) {
             // From here on the values have no place of their own in termios. RTS toggle, for
             // instance, is coded as CRTSCTS off, just like RTS enable, so only the shadow can
             // tell them apart.
             d.fBinary = 0;
             d.fParity = 1;
             d.fOutxDsrFlow = 1;
             d.fDsrSensitivity = 1;
             d.fTXContinueOnXoff = 1;
             d.fErrorChar = 1;
             d.fNull = 1;
             d.fAbortOnError = 1;
             d.fDtrControl = DTR_CONTROL_HANDSHAKE;
             d.fRtsControl = RTS_CONTROL_TOGGLE;
             // This value needs 17 bits and so reaches the top bit of the field. Reserved bits
             // have to survive as well, because the comparison is on bytes.
             d.fDummy2 = 0x1ABCD;
             d.wReserved = 0x1234;
             d.wReserved1 = 0xBEEF;
             d.XonLim = 1;
             d.XoffLim = 65535;
             d.ErrorChar = '?';
             d.EofChar = 0x1A;
             d.EvtChar = '\n';
         }},
    };
    for (const DcbChange& row : rows) {
        SCOPED_TRACE(row.name);
        DCB dcb = dcb_8n1();
        row.apply(dcb);
        EXPECT_EQ(bytes_of(to_dcb(to_termios(dcb, cooked_tty()), dcb)), bytes_of(dcb));
    }
}

// The two DCBs disagree in each field checked here, so every expected value points to one source.
// The rate must be the device's 19200 and not the shadow's 9600, while XonLim must be the shadow's
// 77 and not the 2048 in the DCB that was set.
TEST(TermiosToDcb, TakesWhatTermiosHoldsFromTheDeviceNotTheShadow) {
    DCB set = dcb_8n1(19200);
    set.ByteSize = 7;
    set.Parity = EVENPARITY;
    set.StopBits = TWOSTOPBITS;
    set.fOutX = set.fInX = 1;
    set.XonChar = 'a';
    set.XoffChar = 'b';
    DCB shadow = dcb_8n1(9600);
    shadow.XonLim = 77;

    const DCB got = to_dcb(to_termios(set, cooked_tty()), shadow);
    EXPECT_EQ(got.BaudRate, 19200u);
    EXPECT_EQ(got.ByteSize, 7);
    EXPECT_EQ(got.Parity, EVENPARITY);
    EXPECT_EQ(got.StopBits, TWOSTOPBITS);
    EXPECT_EQ(got.fOutX, 1u);
    EXPECT_EQ(got.fInX, 1u);
    EXPECT_EQ(got.XonChar, 'a');
    EXPECT_EQ(got.XoffChar, 'b');
    EXPECT_EQ(got.XonLim, 77) << "what termios cannot hold comes from the shadow";
}

// termios has one bit, CRTSCTS, for what a DCB splits into CTS output flow and RTS handshake. The
// shadow's split is kept as long as it explains the bit; once it does not, the device's bit
// decides for both directions.
TEST(TermiosToDcb, SplitsHardwareFlowByTheShadowOnlyWhileTheDeviceAgrees) {
    const Termios2 without_rtscts = to_termios(dcb_8n1(), Termios2{});
    Termios2 rts_cts_on = without_rtscts;
    rts_cts_on.c_cflag |= CRTSCTS;

    const DCB plain = dcb_8n1();
    // The bit is on but the shadow asked for neither direction, so someone else turned it on and
    // both are reported.
    const DCB turned_on = to_dcb(rts_cts_on, plain);
    EXPECT_EQ(turned_on.fOutxCtsFlow, 1u);
    EXPECT_EQ(turned_on.fRtsControl, unsigned{RTS_CONTROL_HANDSHAKE});

    DCB rts_handshake = dcb_8n1();
    rts_handshake.fRtsControl = RTS_CONTROL_HANDSHAKE;
    // A shadow with only the RTS handshake explains the bit, so CTS flow must not appear beside
    // it.
    const DCB kept = to_dcb(rts_cts_on, rts_handshake);
    EXPECT_EQ(kept.fOutxCtsFlow, 0u);
    EXPECT_EQ(kept.fRtsControl, unsigned{RTS_CONTROL_HANDSHAKE});

    // The bit is off, which contradicts the shadow's handshake, so RTS falls back to plain enable.
    const DCB turned_off = to_dcb(without_rtscts, rts_handshake);
    EXPECT_EQ(turned_off.fOutxCtsFlow, 0u);
    EXPECT_EQ(turned_off.fRtsControl, unsigned{RTS_CONTROL_ENABLE});
}

TEST(TermiosToDcb, ReadsRatesFromConstantsAndKeepsANearRateAsSet) {
    Termios2 constant{};
    // The speed fields stay zero here, so 115200 can only come from the constant.
    constant.c_cflag = B115200 | CS8;
    EXPECT_EQ(to_dcb(constant, dcb_8n1()).BaudRate, 115200u) << "c_ospeed is not always filled";

    Termios2 near = to_termios(dcb_8n1(250000), Termios2{});
    // 1% below 250000, as when a driver reports the rate its divisor really gives. With 250000 in
    // the shadow the caller gets back the rate it set; with 9600 there the difference is a real
    // change, and 247500 is reported as it is.
    near.c_ispeed = near.c_ospeed = 247500;
    EXPECT_EQ(to_dcb(near, dcb_8n1(250000)).BaudRate, 250000u);
    EXPECT_EQ(to_dcb(near, dcb_8n1(9600)).BaudRate, 247500u);
}

TEST(TermiosToDcb, ReadsNoParityWithoutParenbWhateverElseIsSet) {
    Termios2 t = to_termios(dcb_8n1(), Termios2{});
    t.c_cflag |= PARODD | CMSPAR;  // what a pty leaves after clearing PARENB
    EXPECT_EQ(to_dcb(t, dcb_8n1()).Parity, NOPARITY);
}

// Each row alters one thing in a copy of the wanted settings. The DCB asks for 7 bits, even
// parity, RTS/CTS and XON/XOFF output so that losing any of them is a visible change. Rates have a
// tolerance: 245000 is 2% below 250000 and passes, 237500 is 5% below and fails. A changed VMIN
// does not count as a refused setting.
TEST(Holds, AcceptsOnlyADeviceThatTookEverySetting) {
    DCB dcb = dcb_8n1(250000);
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutX = 1;
    const Termios2 wanted = to_termios(dcb, cooked_tty());
    const struct {
        const char* name;
        void (*change)(Termios2&);
        bool holds;
    } rows[] = {
        {"all taken", [](Termios2&) {}, true},
        {"rate 2% off", [](Termios2& t) { t.c_ospeed = t.c_ispeed = 245000; }, true},
        {"rate 5% off", [](Termios2& t) { t.c_ospeed = t.c_ispeed = 237500; }, false},
        {"VMIN changed", [](Termios2& t) { t.c_cc[VMIN] = 0; }, true},
        {"forced to 8 data bits", [](Termios2& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS8; },
         false},
        {"parity dropped", [](Termios2& t) { t.c_cflag &= ~PARENB; }, false},
        {"RTS/CTS dropped", [](Termios2& t) { t.c_cflag &= ~CRTSCTS; }, false},
        {"CLOCAL dropped", [](Termios2& t) { t.c_cflag &= ~CLOCAL; }, false},
        {"XON/XOFF dropped", [](Termios2& t) { t.c_iflag &= ~IXON; }, false},
        {"XON char changed", [](Termios2& t) { t.c_cc[VSTART] = 'x'; }, false},
        {"XOFF char changed", [](Termios2& t) { t.c_cc[VSTOP] = 'x'; }, false},
        {"echo kept", [](Termios2& t) { t.c_lflag |= ECHO; }, false},
        {"output processing kept", [](Termios2& t) { t.c_oflag |= OPOST; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Termios2 device = wanted;
        row.change(device);
        EXPECT_EQ(holds(device, wanted), row.holds);
    }
}

// A device may report 115200 as kAnyRate plus c_ospeed instead of B115200, and that is the same
// rate. Once the code is kAnyRate the number in c_ospeed decides, so 9600 there must fail.
TEST(Holds, ComparesRatesAsNumbersNotAsCodes) {
    const Termios2 wanted = to_termios(dcb_8n1(115200), Termios2{});
    Termios2 device = wanted;
    device.c_cflag = (device.c_cflag & ~CBAUD) | kAnyRate;
    EXPECT_TRUE(holds(device, wanted));
    device.c_ospeed = 9600;
    EXPECT_FALSE(holds(device, wanted));
}

TEST(FirstUseDcb, KeepsRateFramingAndFlowControl) {
    Termios2 device = cooked_tty();
    // CRTSCTS is removed so that RTS is expected as plain enable. CS7 and PARENB stay from
    // cooked_tty(), and the added CSTOPB means 2 stop bits, since the size is not 5.
    device.c_cflag = (device.c_cflag & ~(CBAUD | CRTSCTS)) | B19200 | CSTOPB;
    device.c_ispeed = device.c_ospeed = 19200;

    const DCB dcb = first_use_dcb(device);
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fDtrControl, unsigned{DTR_CONTROL_ENABLE});
    EXPECT_EQ(dcb.fRtsControl, unsigned{RTS_CONTROL_ENABLE});
    // OR-ing the flags checks with one comparison that all five are zero.
    EXPECT_EQ(dcb.fOutxCtsFlow | dcb.fOutxDsrFlow | dcb.fDsrSensitivity | dcb.fOutX | dcb.fInX,
              0u);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    // Only the order of the two limits is fixed, not their values.
    EXPECT_GT(dcb.XonLim, dcb.XoffLim);
    EXPECT_GT(dcb.XoffLim, 0);
}

// What `stty crtscts` or `stty ixon ixoff` set before the port was opened stays on; the IXON
// that every new terminal starts with does not count as a choice.
TEST(FirstUseDcb, KeepsTheFlowControlSomeoneSet) {
    // IXON counts as chosen when IXOFF is also on or when the line is already raw. IXON alone
    // together with ICANON is the default and is dropped, which is the difference between the
    // second and the fifth row.
    const struct {
        const char* name;
        tcflag_t iflag;
        tcflag_t cflag;
        tcflag_t lflag;
        unsigned cts_out, rts_control, xon_xoff_out, xon_xoff_in;
    } rows[] = {
        {"none", 0, 0, ICANON, 0, RTS_CONTROL_ENABLE, 0, 0},
        {"a new terminal's IXON", IXON, 0, ICANON, 0, RTS_CONTROL_ENABLE, 0, 0},
        {"RTS/CTS", 0, CRTSCTS, ICANON, 1, RTS_CONTROL_HANDSHAKE, 0, 0},
        {"XON/XOFF both ways", IXON | IXOFF, 0, ICANON, 0, RTS_CONTROL_ENABLE, 1, 1},
        {"XON/XOFF out on a raw line", IXON, 0, 0, 0, RTS_CONTROL_ENABLE, 1, 0},
        {"XON/XOFF in only", IXOFF, 0, ICANON, 0, RTS_CONTROL_ENABLE, 0, 1},
        {"all of them", IXON | IXOFF, CRTSCTS, 0, 1, RTS_CONTROL_HANDSHAKE, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Termios2 device = cooked_tty();
        // The bits are cleared before the row's are added, so the row alone decides them, whatever
        // cooked_tty() holds.
        device.c_iflag = (device.c_iflag & ~(IXON | IXOFF)) | row.iflag;
        device.c_cflag = (device.c_cflag & ~CRTSCTS) | row.cflag;
        device.c_lflag = (device.c_lflag & ~ICANON) | row.lflag;
        const DCB dcb = first_use_dcb(device);
        EXPECT_EQ(validate(dcb), ERROR_SUCCESS);
        EXPECT_EQ(dcb.fOutxCtsFlow, row.cts_out);
        EXPECT_EQ(dcb.fRtsControl, row.rts_control);
        EXPECT_EQ(dcb.fDtrControl, unsigned{DTR_CONTROL_ENABLE});
        EXPECT_EQ(dcb.fOutX, row.xon_xoff_out);
        EXPECT_EQ(dcb.fInX, row.xon_xoff_in);
        // Converting back shows what the device would be given on opening. In the second row the
        // device has IXON, yet the result must not; CRTSCTS must come out just as the row put it
        // in.
        const Termios2 raw = to_termios(dcb, device);
        EXPECT_EQ(raw.c_iflag & IXON, row.xon_xoff_out ? tcflag_t{IXON} : 0);
        EXPECT_EQ(raw.c_iflag & IXOFF, row.xon_xoff_in ? tcflag_t{IXOFF} : 0);
        EXPECT_EQ(raw.c_cflag & CRTSCTS, row.cflag);
    }
}

TEST(FirstUseDcb, IsOneSetCommStateAccepts) {
    // Device states which, copied literally, would give a DCB that validate() refuses. B0 would be
    // rate 0, CS5 with CSTOPB would be 5 data bits with 2 stop bits, and two disabled characters
    // would make XON equal XOFF. Each needs a valid substitute: 9600 for B0, even though c_ospeed
    // still says 38400, and 0x11 and 0x13 for the characters.
    const struct {
        const char* name;
        void (*change)(Termios2&);
        DWORD rate;
        char xon;
        char xoff;
    } rows[] = {
        {"cooked", [](Termios2&) {}, 38400, 0x11, 0x13},
        {"left at B0", [](Termios2& t) { t.c_cflag &= ~CBAUD; }, 9600, 0x11, 0x13},
        {"5 data bits, 2 stop bits",
         [](Termios2& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS5 | CSTOPB; }, 38400, 0x11, 0x13},
        {"start and stop disabled", [](Termios2& t) { t.c_cc[VSTART] = t.c_cc[VSTOP] = 0; }, 38400,
         0x11, 0x13},
        {"own start and stop", [](Termios2& t) { t.c_cc[VSTART] = 'a', t.c_cc[VSTOP] = 'b'; },
         38400, 'a', 'b'},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Termios2 device = cooked_tty();
        row.change(device);
        const DCB dcb = first_use_dcb(device);
        EXPECT_EQ(validate(dcb), ERROR_SUCCESS);
        EXPECT_EQ(dcb.BaudRate, row.rate);
        EXPECT_EQ(dcb.XonChar, row.xon);
        EXPECT_EQ(dcb.XoffChar, row.xoff);
    }
}

// --- On a pseudo-terminal, opened by name as any port.

class LineStateOnPty : public ::testing::Test {
protected:
    // A fatal failure in open_port() during SetUp makes the framework skip the test body, so tests
    // start with an open port.
    void SetUp() override { open_port(); }
    void TearDown() override { close_port(); }

    void open_port() {
        port = open_port_by_name(pty.port_name());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    }
    // May be called twice: resetting the handle lets a test close the port itself without TearDown
    // closing it again.
    void close_port() {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
        port = INVALID_HANDLE_VALUE;
    }

    // What a caller of the API sees: device settings merged with the shadow. EXPECT is used
    // because ASSERT cannot return from a function that has a result.
    DCB state() {
        DCB dcb{};
        EXPECT_TRUE(GetCommState(port, &dcb)) << "error " << GetLastError();
        return dcb;
    }

    // What the device itself holds now.
    Termios2 device() {
        Termios2 t{};
        // Goes round GetCommState to the descriptor itself, so a test can tell the device's own
        // settings from what the shadow adds.
        PortUse use(port);
        EXPECT_TRUE(use);
        // EXPECT_TRUE does not stop the function, so this guards the use of the descriptor.
        if (use) {
            EXPECT_EQ(read_termios2(use->fd, t), 0);
        }
        return t;
    }

    // Checks that a refused call fails with the given code and leaves no trace. The device is
    // compared directly, and state() is compared too because it also shows the shadow, where a
    // field such as XonLim would otherwise change unnoticed.
    void expect_refused(DCB dcb, DWORD code = ERROR_INVALID_PARAMETER) {
        const auto device_before = bytes_of(device());
        const DcbBytes state_before = bytes_of(state());
        // Clears an older error so that it cannot pass for this call's. The code is then read
        // before device() and state(), which make calls of their own.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SetCommState(port, &dcb));
        EXPECT_EQ(GetLastError(), code);
        EXPECT_EQ(bytes_of(device()), device_before);
        EXPECT_EQ(bytes_of(state()), state_before);
    }

    PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(LineStateOnPty, OpensInRawModeKeepingRateFramingAndFlowControl) {
    // The fixture has already opened the port and so made it raw. It is closed here to set up a
    // cooked terminal first and then watch a fresh opening.
    close_port();
    // Termios requests on the master act on the slave.
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.master(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    // IXOFF makes the XON/XOFF flow count as chosen even though ICANON is on; IXON alone would be
    // dropped.
    cooked.c_iflag |= ICRNL | IXON | IXOFF;
    cooked.c_oflag |= OPOST;
    cooked.c_cflag |= CSTOPB | CRTSCTS;
    cfsetspeed(&cooked, B57600);
    ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &cooked), 0);
    open_port();

    const DCB dcb = state();
    EXPECT_EQ(dcb.BaudRate, 57600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fDtrControl, unsigned{DTR_CONTROL_ENABLE});
    EXPECT_EQ(dcb.fRtsControl, unsigned{RTS_CONTROL_HANDSHAKE});
    EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
    EXPECT_EQ(dcb.fOutX, 1u);
    EXPECT_EQ(dcb.fInX, 1u);

    const Termios2 raw = device();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | IXOFF | IGNBRK | INPCK),
              tcflag_t{IXON | IXOFF | IGNBRK | INPCK});
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CRTSCTS, tcflag_t{CRTSCTS});
}

TEST_F(LineStateOnPty, SetsAnyRateOnTheDevice) {
    // Rates without a constant need the termios2 requests, so this test and
    // RefusesARateWithoutAConstantWhereTermios2IsMissing run on opposite kinds of system.
    if (const auto why = lacks_termios2(pty.master())) GTEST_SKIP() << *why;
    // From a rate without a B constant to one with and back.
    for (DWORD rate : {250000u, 9600u, 12345u, 115200u, 4000000u}) {
        SCOPED_TRACE(rate);
        DCB dcb = dcb_8n1(rate);
        ASSERT_TRUE(SetCommState(port, &dcb)) << "error " << GetLastError();
        // Checked twice: on the device, and through GetCommState, which could otherwise hide a
        // difference by returning the near rate from the shadow.
        EXPECT_EQ(device().c_ospeed, rate);
        EXPECT_EQ(state().BaudRate, rate);
    }
}

// Up to B460800: qemu 7.2 passes no higher constant on (the read-back then refuses it with 87).
TEST_F(LineStateOnPty, SetsStandardRatesEvenWithoutTermios2) {
    for (DWORD rate : {50u, 9600u, 115200u, 460800u}) {
        SCOPED_TRACE(rate);
        DCB dcb = dcb_8n1(rate);
        ASSERT_TRUE(SetCommState(port, &dcb)) << "error " << GetLastError();
        EXPECT_EQ(device().c_ospeed, rate);
        EXPECT_EQ(state().BaudRate, rate);
    }
}

TEST_F(LineStateOnPty, RefusesARateWithoutAConstantWhereTermios2IsMissing) {
    if (!lacks_termios2(pty.master())) GTEST_SKIP() << "this system sets any rate";
    // Gives the port a known rate that needs no termios2, to be found unchanged after the refusal.
    DCB start = dcb_8n1(57600);
    ASSERT_TRUE(SetCommState(port, &start)) << "error " << GetLastError();
    DCB dcb = dcb_8n1(250000);
    // Held only in the shadow, so a shadow stored before the rate was refused would show up in the
    // state comparison.
    dcb.XonLim = 99;
    expect_refused(dcb, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(state().BaudRate, 57600u);
}

// Data bits and parity stay at 8 and none, the only ones a pty takes; nearly everything else is
// moved away from its default. The whole record must come back from one set and one get.
TEST_F(LineStateOnPty, ReadsBackExactlyWhatTermiosCannotHold) {
    DCB dcb = dcb_8n1(115200);
    dcb.XonLim = 1234;
    dcb.XoffLim = 4321;
    dcb.fDsrSensitivity = 1;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutxDsrFlow = 1;
    dcb.fParity = 1;
    dcb.fErrorChar = 1;
    dcb.fNull = 1;
    dcb.fAbortOnError = 1;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1A;
    dcb.EvtChar = '\n';
    dcb.fDummy2 = 0x1ABCD;
    dcb.wReserved = 7;
    dcb.wReserved1 = 0xBEEF;
    // Together with RTS toggle this turns CRTSCTS on for CTS alone. Reading back must take the
    // split from the shadow and not report an RTS handshake.
    dcb.fOutxCtsFlow = 1;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.XonChar = 'Q';
    dcb.XoffChar = 'S';
    ASSERT_TRUE(SetCommState(port, &dcb)) << "error " << GetLastError();
    EXPECT_EQ(bytes_of(state()), bytes_of(dcb));
}

// These DCBs are valid, so they get past validate(). The pty forces its own framing instead of
// reporting an error, so the refusal depends on reading the settings back and comparing them, and
// the old ones must then be put in place again.
TEST_F(LineStateOnPty, RefusesWhatThePtyCannotDoAndRestoresTheOldSettings) {
    const DcbChange rows[] = {
        {"7 data bits", [](DCB& d) { d.ByteSize = 7; }},
        {"6 data bits", [](DCB& d) { d.ByteSize = 6; }},
        {"5 data bits, 1.5 stop bits", [](DCB& d) { d.ByteSize = 5; d.StopBits = ONE5STOPBITS; }},
        {"even parity", [](DCB& d) { d.Parity = EVENPARITY; }},
        {"odd parity", [](DCB& d) { d.Parity = ODDPARITY; }},
    };
    DCB start = dcb_8n1(57600);
    ASSERT_TRUE(SetCommState(port, &start)) << "error " << GetLastError();
    for (const DcbChange& row : rows) {
        SCOPED_TRACE(row.name);
        // With changes the pty would take, to see them undone.
        DCB dcb = dcb_8n1(19200);
        // XonLim lives in the shadow, fOutX and the rate on the device, so both sides have
        // something to undo.
        dcb.XonLim = 99;
        dcb.fOutX = 1;
        row.apply(dcb);
        expect_refused(dcb);
    }
    // A last check by value against the starting settings, after all the refusals in a row.
    const DCB after = state();
    EXPECT_EQ(after.BaudRate, 57600u);
    EXPECT_EQ(after.ByteSize, 8);
    EXPECT_EQ(after.Parity, NOPARITY);
    EXPECT_EQ(after.StopBits, ONESTOPBIT);
}

TEST_F(LineStateOnPty, RefusesAnInvalidDcbWithoutTouchingTheDevice) {
    for (const DcbChange& row : kRefused) {
        SCOPED_TRACE(row.name);
        // 19200 is a rate no earlier step gave this port, so a DCB that was applied despite its
        // bad field would show in the comparison.
        DCB dcb = dcb_8n1(19200);
        row.apply(dcb);
        expect_refused(dcb);
    }
}

// A pty has no DTR or RTS to drive, and that must not make SetCommState fail. All 12 pairs are set
// and must read back as given, although most of them differ in nothing termios can hold.
TEST_F(LineStateOnPty, AcceptsEveryLineControlModeWithoutModemLines) {
    for (unsigned dtr : {DTR_CONTROL_DISABLE, DTR_CONTROL_ENABLE, DTR_CONTROL_HANDSHAKE}) {
        for (unsigned rts :
             {RTS_CONTROL_DISABLE, RTS_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE, RTS_CONTROL_TOGGLE}) {
            SCOPED_TRACE(testing::Message() << "DTR " << dtr << ", RTS " << rts);
            DCB dcb = dcb_8n1();
            dcb.fDtrControl = dtr;
            dcb.fRtsControl = rts;
            ASSERT_TRUE(SetCommState(port, &dcb)) << "error " << GetLastError();
            const DCB got = state();
            EXPECT_EQ(got.fDtrControl, dtr);
            EXPECT_EQ(got.fRtsControl, rts);
        }
    }
}

TEST_F(LineStateOnPty, ReportsWhatTheDeviceHoldsNow) {
    // The rate is changed from the master side, past SetCommState, so the shadow knows nothing of
    // it. 1200 is too far from the old rate to count as near, and the device's value must win.
    termios changed{};
    ASSERT_EQ(tcgetattr(pty.master(), &changed), 0);
    cfsetspeed(&changed, B1200);
    ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &changed), 0);
    EXPECT_EQ(state().BaudRate, 1200u);
}

TEST_F(LineStateOnPty, KeepsReceivedBytesAcrossASetting) {
    PortUse use(port);
    ASSERT_TRUE(use);
    // Counts the bytes waiting on the slave. This relies on the raw mode set at opening: in
    // canonical mode "abc" without a line end would not be counted. The -1 start cannot be taken
    // for a count if the request fails.
    const auto queued = [&] {
        int bytes = -1;
        EXPECT_EQ(ioctl(use->fd, FIONREAD, &bytes), 0);
        return bytes;
    };
    ASSERT_EQ(::write(pty.master(), "abc", 3), 3);
    // The pty hands bytes over to the slave a moment later.
    for (int waited_ms = 0; queued() < 3 && waited_ms < 2000; ++waited_ms) usleep(1000);
    // The wait above gives up after about two seconds, so this tells a slow hand-over from bytes
    // lost later.
    ASSERT_EQ(queued(), 3);

    // Settings must be applied without flushing the input queue; a change made with TCSAFLUSH
    // would discard the three bytes.
    DCB dcb = dcb_8n1(38400);
    ASSERT_TRUE(SetCommState(port, &dcb)) << "error " << GetLastError();
    EXPECT_EQ(queued(), 3);
}

TEST_F(LineStateOnPty, RefusesBadHandlesAndMissingRecords) {
    DCB dcb = dcb_8n1();
    EXPECT_FALSE(GetCommState(port, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetCommState(port, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // close_port() overwrites the member, so the old value is kept to be used after closing.
    // Nothing is opened in between that could take the same value.
    HANDLE closed = port;
    close_port();
    EXPECT_FALSE(GetCommState(closed, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetCommState(closed, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(LineStateOnPty, FailsAsDisconnectedOnceTheDeviceIsGone) {
    // Read while the device is still there, so SetCommState gets a valid DCB below and its failure
    // can only come from the device.
    DCB dcb = state();
    // Closing the master hangs up the slave while the port handle stays open. The error must
    // therefore be a lost device and not a bad handle.
    pty.close_master();
    EXPECT_FALSE(GetCommState(port, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(SetCommState(port, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace
