// The thread's last error, the errno-to-Windows-code mapping and the message texts.
#pragma once

#include <new>

#include "../comm.h"

namespace serovix::posix {

// Where an errno came from: the same errno means different things at open, on the line
// settings, on the modem lines and during data transfer.
enum class ErrnoSite { Open, LineState, ModemLines, Transfer };

// The Windows code that stands for `err` at `site`.
DWORD code_for_errno(int err, ErrnoSite site);

// Sets the calling thread's last error to `code` and returns FALSE, for `return fail(...)`.
BOOL fail(DWORD code);

// fail(code_for_errno(err, site)).
BOOL fail_errno(int err, ErrnoSite site);

// Runs the body of an entry point so that no exception ever leaves the layer: running out of
// memory becomes ERROR_NOT_ENOUGH_MEMORY, anything else ERROR_GEN_FAILURE, and the call then
// returns `failed`.
template <typename Result, typename Body>
Result guarded(Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        fail(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        fail(ERROR_GEN_FAILURE);
    }
    return failed;
}

}  // namespace serovix::posix
