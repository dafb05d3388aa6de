// DCB <-> termios, and the line state of a port.
#pragma once

#include "handles.h"

namespace serovix::posix {

// Called by CreateFileA on a freshly opened terminal: puts it in raw binary mode, keeping its
// rate and framing, and fills port.dcb from what the device holds. FALSE with the last error
// set when the device cannot be set up.
BOOL init_line_state(Port& port);

}  // namespace serovix::posix
