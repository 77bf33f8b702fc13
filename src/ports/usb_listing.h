// SPDX-License-Identifier: MIT
// The USB printers that --list-ports shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ports {

// A USB printer as a listing shows it.
struct UsbPrinter {
    std::string location;  // BUS-PORT[.PORT...]
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    bool bidirectional = false;  // an interface with protocol 2
    std::string device_id;       // IEEE 1284 device ID, empty when it could not be read
    std::string note;            // why the device ID is missing
};

// Every USB printer-class device libusb can see. A device whose interface the kernel's printer
// driver holds is not taken from it: its device ID is read from the driver's sysfs attribute.
// On a libusb failure returns nothing and sets `error`.
std::optional<std::vector<UsbPrinter>> list_usb_printers(std::string& error);

}  // namespace ports
