// The thread's last error, the errno-to-Windows-code mapping and the message texts.
#pragma once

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

}  // namespace serovix::posix
