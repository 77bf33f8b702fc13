// SPDX-License-Identifier: MIT
// --list-ports: the parallel ports with what the kernel's probe found on them, then the USB
// printers with their device IDs and whether they can answer.
#pragma once

namespace ports {

// Prints the listing on standard output; returns the exit status.
int list_ports();

}  // namespace ports
