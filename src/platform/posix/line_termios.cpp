// Windows' checks on a DCB, DCB <-> the kernel's termios2 (one store/load pair per setting), and
// the ioctls that carry it to and from the device. The kernel's own header gives the constants
// (the C library's lacks BOTHER), which is why this file may not include <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>

#include "line_state.h"

namespace serovix::posix {

static_assert(sizeof(Termios2) == sizeof(termios2), "Termios2 must be the kernel's termios2");
static_assert(Termios2::kControlChars == NCCS, "Termios2 must be the kernel's termios2");
static_assert(offsetof(Termios2, c_lflag) == offsetof(termios2, c_lflag) &&
                  offsetof(Termios2, c_line) == offsetof(termios2, c_line) &&
                  offsetof(Termios2, c_cc) == offsetof(termios2, c_cc) &&
                  offsetof(Termios2, c_ispeed) == offsetof(termios2, c_ispeed) &&
                  offsetof(Termios2, c_ospeed) == offsetof(termios2, c_ospeed),
              "Termios2 must be the kernel's termios2");
// The plain ioctls carry the kernel's termios: termios2 without the two speed fields.
static_assert(sizeof(termios) == offsetof(termios2, c_ispeed) &&
                  offsetof(termios, c_cc) == offsetof(termios2, c_cc),
              "termios must be termios2 without its speeds");

namespace {

constexpr BYTE kMinByteSize = 5;
constexpr BYTE kMaxByteSize = 8;

// Windows' usual first-use values for what the device does not say.
constexpr DWORD kFirstUseBaudRate = 9600;  // for a device left at B0, which means "hang up"
constexpr char kFirstUseXonChar = 0x11;    // DC1
constexpr char kFirstUseXoffChar = 0x13;   // DC3
// The line discipline buffers 4096 bytes: XOFF with an eighth of it left, XON once half empty.
constexpr WORD kFirstUseXonLim = 2048;
constexpr WORD kFirstUseXoffLim = 512;

// A UART's divisor comes within a few percent of the rate asked for.
constexpr uint64_t kRateTolerancePercent = 3;
constexpr uint64_t kPercent = 100;

// One value of a DCB field and the termios bits that stand for it.
struct Coding {
    DWORD value;
    tcflag_t bits;
};

template <typename Table>
tcflag_t bits_for(const Table& table, DWORD value, tcflag_t otherwise) {
    const auto row = std::find_if(std::begin(table), std::end(table),
                                  [value](const Coding& c) { return c.value == value; });
    return row == std::end(table) ? otherwise : row->bits;
}

template <typename Table>
DWORD value_for(const Table& table, tcflag_t bits, DWORD otherwise) {
    const auto row = std::find_if(std::begin(table), std::end(table),
                                  [bits](const Coding& c) { return c.bits == bits; });
    return row == std::end(table) ? otherwise : row->value;
}

bool is_set(tcflag_t flags, tcflag_t bits) { return (flags & bits) != 0; }

// --- Raw binary mode: bytes pass unchanged both ways, as on Windows. Store only: no DCB field
// describes it.

void store_raw_mode(Termios2& t) {
    // No CR/LF translation, no parity marking, no IXANY; the flow settings add IXON and IXOFF.
    // A received break puts no byte into the data, as with Windows' fBinary and no error
    // character: without IGNBRK the line discipline would hand it on as a NUL byte. INPCK keeps
    // the line discipline out of its "real raw" mode for USB adapters (usb-serial, cdc-acm), in
    // which it copies a break in as a NUL byte whatever IGNBRK says; the price is that a byte
    // received with a parity or framing error reads as 0x00 rather than as it came.
    t.c_iflag = IGNBRK | INPCK;
    t.c_oflag = 0;
    t.c_lflag = 0;  // no echo, no canonical input, no signals
    // HUPCL drops DTR and RTS at the last close, as Windows drivers do at close.
    t.c_cflag = CLOCAL | CREAD | HUPCL;
    // Reads wait in poll() on a non-blocking descriptor; the line discipline adds no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// --- BaudRate: a B constant where one exists, so that tools on the old termios interface still
// read it; any other rate as BOTHER. Input follows output (CIBAUD 0).

constexpr Coding kStandardRates[] = {
    {0, B0},           {50, B50},         {75, B75},           {110, B110},
    {134, B134},       {150, B150},       {200, B200},         {300, B300},
    {600, B600},       {1200, B1200},     {1800, B1800},       {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},
    {500000, B500000}, {576000, B576000}, {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

void store_rate(DWORD rate, Termios2& t) {
    t.c_cflag = (t.c_cflag & ~(CBAUD | CIBAUD)) | bits_for(kStandardRates, rate, BOTHER);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
}

DWORD load_rate(const Termios2& t) {
    const tcflag_t code = t.c_cflag & CBAUD;
    return code == BOTHER ? t.c_ospeed : value_for(kStandardRates, code, t.c_ospeed);
}

bool same_rate(DWORD achieved, DWORD wanted) {
    const uint64_t off = achieved > wanted ? achieved - wanted : wanted - achieved;
    return off * kPercent <= wanted * kRateTolerancePercent;
}

// A rate the device came near counts as the one set, so that it reads back as set.
DWORD load_rate(const Termios2& t, DWORD shadow) {
    const DWORD device = load_rate(t);
    return same_rate(device, shadow) ? shadow : device;
}

// --- ByteSize

constexpr Coding kByteSizes[] = {{8, CS8}, {7, CS7}, {6, CS6}, {5, CS5}};

void store_byte_size(BYTE size, Termios2& t) {
    t.c_cflag = (t.c_cflag & ~CSIZE) | bits_for(kByteSizes, size, CS8);
}

BYTE load_byte_size(const Termios2& t) {
    return static_cast<BYTE>(value_for(kByteSizes, t.c_cflag & CSIZE, kMaxByteSize));
}

// --- StopBits: one and a half exists only with 5 data bits, where a UART makes CSTOPB so.

void store_stop_bits(BYTE stop_bits, Termios2& t) {
    t.c_cflag = stop_bits == ONESTOPBIT ? t.c_cflag & ~CSTOPB : t.c_cflag | CSTOPB;
}

BYTE load_stop_bits(const Termios2& t) {
    if (!is_set(t.c_cflag, CSTOPB)) return ONESTOPBIT;
    return load_byte_size(t) == kMinByteSize ? ONE5STOPBITS : TWOSTOPBITS;
}

// --- Parity: the bit sent. Checking (fParity) is never done by the device: bytes arrive as sent.

constexpr tcflag_t kParityBits = PARENB | PARODD | CMSPAR;
constexpr Coding kParities[] = {
    {NOPARITY, 0},
    {ODDPARITY, PARENB | PARODD},
    {EVENPARITY, PARENB},
    {MARKPARITY, PARENB | CMSPAR | PARODD},
    {SPACEPARITY, PARENB | CMSPAR},
};

void store_parity(BYTE parity, Termios2& t) {
    t.c_cflag = (t.c_cflag & ~kParityBits) | bits_for(kParities, parity, 0);
}

// Without PARENB no parity bit is sent, whatever PARODD and CMSPAR say.
BYTE load_parity(const Termios2& t) {
    if (!is_set(t.c_cflag, PARENB)) return NOPARITY;
    return static_cast<BYTE>(value_for(kParities, t.c_cflag & kParityBits, NOPARITY));
}

// --- CTS output flow and RTS input flow: one flag, CRTSCTS, covers both directions.

bool uses_rts_cts(const DCB& dcb) {
    return dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
}

void store_hardware_flow(const DCB& dcb, Termios2& t) {
    if (uses_rts_cts(dcb)) t.c_cflag |= CRTSCTS;
}

// When the device agrees with the shadow, the shadow tells which direction was asked for;
// otherwise the device's flag, which covers both, wins.
void load_hardware_flow(const Termios2& t, DCB& dcb) {
    const bool on = is_set(t.c_cflag, CRTSCTS);
    if (on == uses_rts_cts(dcb)) return;
    dcb.fOutxCtsFlow = on;
    if (on)
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

// --- XON/XOFF flow

void store_software_flow(const DCB& dcb, Termios2& t) {
    if (dcb.fOutX) t.c_iflag |= IXON;
    if (dcb.fInX) t.c_iflag |= IXOFF;
}

void load_software_flow(const Termios2& t, DCB& dcb) {
    dcb.fOutX = is_set(t.c_iflag, IXON);
    dcb.fInX = is_set(t.c_iflag, IXOFF);
}

// Every new terminal starts cooked with IXON on, which nobody chose for a serial line: taken as
// XON/XOFF it would swallow the bytes 0x11 and 0x13 of binary data. It counts as chosen together
// with IXOFF (`stty ixon ixoff`), or on a line that someone has taken out of canonical mode.
bool software_flow_chosen(const Termios2& t) {
    return is_set(t.c_iflag, IXOFF) || !is_set(t.c_lflag, ICANON);
}

// --- XonChar and XoffChar

void store_flow_chars(const DCB& dcb, Termios2& t) {
    t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
}

void load_flow_chars(const Termios2& t, DCB& dcb) {
    dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
}

}  // namespace

DWORD validate(const DCB& dcb) {
    const bool byte_size_known = dcb.ByteSize >= kMinByteSize && dcb.ByteSize <= kMaxByteSize;
    const bool five_with_two = dcb.ByteSize == kMinByteSize && dcb.StopBits == TWOSTOPBITS;
    const bool one_and_half_without_five =
        dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != kMinByteSize;
    const bool valid = byte_size_known && !five_with_two && !one_and_half_without_five &&
                       dcb.Parity <= SPACEPARITY && dcb.StopBits <= TWOSTOPBITS &&
                       dcb.BaudRate != 0 && dcb.XonChar != dcb.XoffChar &&
                       dcb.fDtrControl <= DTR_CONTROL_HANDSHAKE;
    return valid ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

Termios2 to_termios(const DCB& dcb, const Termios2& device) {
    Termios2 t = device;
    store_raw_mode(t);
    store_rate(dcb.BaudRate, t);
    store_byte_size(dcb.ByteSize, t);
    store_stop_bits(dcb.StopBits, t);
    store_parity(dcb.Parity, t);
    store_hardware_flow(dcb, t);
    store_software_flow(dcb, t);
    store_flow_chars(dcb, t);
    return t;
}

DCB to_dcb(const Termios2& device, const DCB& shadow) {
    DCB dcb = shadow;
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = load_rate(device, shadow.BaudRate);
    dcb.ByteSize = load_byte_size(device);
    dcb.StopBits = load_stop_bits(device);
    dcb.Parity = load_parity(device);
    load_hardware_flow(device, dcb);
    load_software_flow(device, dcb);
    load_flow_chars(device, dcb);
    return dcb;
}

bool holds(const Termios2& device, const Termios2& wanted) {
    // The rate is compared as a number: a driver may hand back BOTHER as a B constant.
    constexpr tcflag_t kRateBits = CBAUD | CIBAUD;
    return device.c_iflag == wanted.c_iflag && device.c_oflag == wanted.c_oflag &&
           device.c_lflag == wanted.c_lflag &&
           (device.c_cflag & ~kRateBits) == (wanted.c_cflag & ~kRateBits) &&
           device.c_cc[VSTART] == wanted.c_cc[VSTART] && device.c_cc[VSTOP] == wanted.c_cc[VSTOP] &&
           same_rate(load_rate(device), load_rate(wanted));
}

DCB first_use_dcb(const Termios2& device) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.fBinary = TRUE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonLim = kFirstUseXonLim;
    dcb.XoffLim = kFirstUseXoffLim;
    const DWORD rate = load_rate(device);
    dcb.BaudRate = rate != 0 ? rate : kFirstUseBaudRate;
    dcb.ByteSize = load_byte_size(device);
    dcb.StopBits = load_stop_bits(device);
    dcb.Parity = load_parity(device);
    // Flow control as another program (stty, say) left it: opening a port on Windows does not
    // change its DCB either, and this is how a port gets flow control the natives cannot set.
    load_hardware_flow(device, dcb);
    if (software_flow_chosen(device)) load_software_flow(device, dcb);
    // The device's own start and stop characters, unless they cannot tell XON from XOFF.
    load_flow_chars(device, dcb);
    if (dcb.XonChar == dcb.XoffChar) {
        dcb.XonChar = kFirstUseXonChar;
        dcb.XoffChar = kFirstUseXoffChar;
    }
    return dcb;
}

// --- The device's settings. TCGETS2 and TCSETS2 only for a rate that has no B constant: some
// systems lack them (qemu's user mode does not translate them), and there every other setting
// must still work through the plain TCGETS and TCSETS.

namespace {

// A rate of either direction lives in c_ispeed or c_ospeed, which only termios2 carries.
bool needs_speed_fields(tcflag_t cflag) {
    return (cflag & CBAUD) == BOTHER || ((cflag & CIBAUD) >> IBSHIFT) == BOTHER;
}

// A kernel without termios2 answers ENOTTY; qemu answers ENOSYS for a request it cannot
// translate. Both mean that no rate outside the B constants can be set, which the layer reports
// as ERROR_NOT_SUPPORTED.
template <typename Settings>
int termios2_request(int fd, unsigned long request, Settings* settings) {
    const int err = retry_interrupted([&] { return ::ioctl(fd, request, settings); });
    return err == ENOSYS ? ENOTTY : err;
}

// The speed fields as TCGETS2 fills them, for a device whose rates are B constants.
Termios2 with_speeds_of_constants(const termios& plain) {
    Termios2 t{};
    t.c_iflag = plain.c_iflag;
    t.c_oflag = plain.c_oflag;
    t.c_cflag = plain.c_cflag;
    t.c_lflag = plain.c_lflag;
    t.c_line = plain.c_line;
    std::copy(std::begin(plain.c_cc), std::end(plain.c_cc), t.c_cc.begin());
    t.c_ospeed = value_for(kStandardRates, t.c_cflag & CBAUD, 0);
    const tcflag_t input = (t.c_cflag & CIBAUD) >> IBSHIFT;
    t.c_ispeed = input == 0 ? t.c_ospeed : value_for(kStandardRates, input, 0);
    return t;
}

termios without_speeds(const Termios2& t) {
    termios plain{};
    plain.c_iflag = t.c_iflag;
    plain.c_oflag = t.c_oflag;
    plain.c_cflag = t.c_cflag;
    plain.c_lflag = t.c_lflag;
    plain.c_line = t.c_line;
    std::copy(t.c_cc.begin(), t.c_cc.end(), std::begin(plain.c_cc));
    return plain;
}

}  // namespace

int read_termios2(int fd, Termios2& settings) {
    termios plain{};
    if (const int err = retry_interrupted([&] { return ::ioctl(fd, TCGETS, &plain); }); err != 0)
        return err;
    if (needs_speed_fields(plain.c_cflag)) return termios2_request(fd, TCGETS2, &settings);
    settings = with_speeds_of_constants(plain);
    return 0;
}

int write_termios2(int fd, const Termios2& settings) {
    if (needs_speed_fields(settings.c_cflag)) return termios2_request(fd, TCSETS2, &settings);
    termios plain = without_speeds(settings);
    return retry_interrupted([&] { return ::ioctl(fd, TCSETS, &plain); });
}

}  // namespace serovix::posix
