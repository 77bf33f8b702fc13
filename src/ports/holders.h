// SPDX-License-Identifier: MIT
// Which processes have a device node open, for the message of a port that is held: a ppdev node
// or a USB device node, found through /proc/PID/fd. The kernel's own drivers hold a port
// without a process.
#pragma once

#include <string>

namespace ports {

// "process 1234 (cupsd), process 77 (vudovo-service)", or empty where no process (that this user
// may see) has `device` open; this process is left out.
std::string processes_holding(const std::string& device);

}  // namespace ports
