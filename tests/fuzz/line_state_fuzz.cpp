// DCB <-> termios both ways. A DCB that validate accepts goes into termios and comes back with
// every setting termios holds as it was; one it refuses is refused with ERROR_INVALID_PARAMETER.
// From the device's side, whatever a device holds reads as a DCB that goes back to the same
// termios: nothing changes silently on the way.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/line_state.h"

using serovix::posix::holds;
using serovix::posix::Termios2;
using serovix::posix::to_dcb;
using serovix::posix::to_termios;
using serovix::posix::validate;

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "line state: %s\n", what);
    std::abort();
}

template <typename T>
T consume(FuzzedDataProvider& input) {
    T value{};
    input.ConsumeData(&value, sizeof value);
    return value;
}

// The settings termios holds, as a DCB shows them.
bool same_termios_fields(const DCB& a, const DCB& b) {
    const bool rts_cts_a = a.fOutxCtsFlow || a.fRtsControl == RTS_CONTROL_HANDSHAKE;
    const bool rts_cts_b = b.fOutxCtsFlow || b.fRtsControl == RTS_CONTROL_HANDSHAKE;
    return a.BaudRate == b.BaudRate && a.ByteSize == b.ByteSize && a.StopBits == b.StopBits &&
           a.Parity == b.Parity && a.fOutX == b.fOutX && a.fInX == b.fInX &&
           a.XonChar == b.XonChar && a.XoffChar == b.XoffChar && rts_cts_a == rts_cts_b;
}

bool same_termios(const Termios2& a, const Termios2& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void dcb_side(const DCB& dcb, const Termios2& device, DCB shadow) {
    const DWORD verdict = validate(dcb);
    require(verdict == ERROR_SUCCESS || verdict == ERROR_INVALID_PARAMETER,
            "validate gives a code other than 0 and 87");
    if (verdict != ERROR_SUCCESS) return;
    const Termios2 t = to_termios(dcb, device);
    require(holds(t, t), "a device holding exactly what was asked does not hold it");
    // Against a shadow that differs in everything but the rate, which may read back as the
    // shadow's when the device came near it.
    shadow.BaudRate = dcb.BaudRate;
    const DCB back = to_dcb(t, shadow);
    require(same_termios_fields(back, dcb), "an accepted DCB does not come back from termios");
    require(same_termios(to_termios(back, t), t), "the DCB read back makes another termios");
}

void device_side(const Termios2& device, const DCB& shadow) {
    const DCB shown = to_dcb(device, shadow);
    if (validate(shown) != ERROR_SUCCESS) return;
    const Termios2 applied = to_termios(shown, device);
    const DCB again = to_dcb(applied, shown);
    require(same_termios_fields(again, shown), "a device's DCB does not survive setting it");
    require(same_termios(to_termios(again, applied), applied), "setting it twice differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const auto dcb = consume<DCB>(input);
    const auto shadow = consume<DCB>(input);
    const auto device = consume<Termios2>(input);
    dcb_side(dcb, device, shadow);
    device_side(device, shadow);
    return 0;
}
