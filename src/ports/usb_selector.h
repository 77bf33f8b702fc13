// SPDX-License-Identifier: MIT
// What `--port` names when it names a USB device: "usb" (the first bidirectional printer),
// "usb:VID:PID" (hexadecimal) or "usb:BUS-PORT[.PORT...]" (as in /sys/bus/usb/devices).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ports {

struct UsbSelector {
    enum class Kind { First, VidPid, Location };
    Kind kind = Kind::First;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string location;
};

bool names_usb_port(const std::string& port);
// Returns nothing and sets `error` when the text is not one of the three forms.
std::optional<UsbSelector> parse_usb_selector(const std::string& port, std::string& error);
// A vendor or product ID as lsusb shows it: four lower-case hexadecimal digits.
std::string hex4(std::uint16_t v);
// The selector as the user would write it ("usb:1209:0710").
std::string selector_text(const UsbSelector& s);

}  // namespace ports
