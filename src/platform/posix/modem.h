// The modem lines of a port, which both the escape functions and SetCommState drive.
#pragma once

#include "../comm.h"

namespace serovix::posix {

enum class ModemLine { Dtr, Rts };

// Raises or lowers `line`: 0 or errno (ENOTTY or EINVAL on a device without modem lines).
int drive_modem_line(int fd, ModemLine line, bool raised);

// Restarts output that SETXOFF stopped, as if XON had been received: 0 or errno.
int restart_output(int fd);

// The GetCommModemStatus word for the TIOCMGET bits `lines`.
DWORD modem_status(int lines);

}  // namespace serovix::posix
