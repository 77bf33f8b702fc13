// SPDX-License-Identifier: MIT
#include "ports/usb_selector.h"

#include <cstdio>
#include <cstdlib>

namespace ports {

// Turns the text of the port option into a selector for a USB printer, and a selector back into
// text. The text has to pass names_usb_port first, because parse_usb_selector drops four
// characters without looking at them. After the prefix, a colon picks the ID form, otherwise a
// dash picks the bus form, and what fits neither sets the error text.
std::string hex4(std::uint16_t v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04x", v);
    return s;
}

bool names_usb_port(const std::string& port) {
    return port == "usb" || port.rfind("usb:", 0) == 0;
}

std::optional<UsbSelector> parse_usb_selector(const std::string& port, std::string& error) {
    UsbSelector s;
    if (port == "usb") return s;
    const std::string rest = port.substr(4);
    auto hex = [](const std::string& t, std::uint16_t& v) {
        // strtoul alone would take a sign, leading blanks or 0x, so the digits are checked first.
        // At most four of them keep the value within 16 bits: 4b8 gives 0x04b8, and 12345 is
        // refused.
        if (t.empty() || t.size() > 4 ||
            t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        char* end = nullptr;
        const unsigned long n = std::strtoul(t.c_str(), &end, 16);
        if (*end != '\0') return false;
        v = static_cast<std::uint16_t>(n);
        return true;
    };
    // A second colon lands in the product part, where hex refuses it.
    if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
        s.kind = UsbSelector::Kind::VidPid;
        if (hex(rest.substr(0, colon), s.vendor) && hex(rest.substr(colon + 1), s.product))
            return s;
    } else if (const std::size_t dash = rest.find('-');
               dash != std::string::npos && dash > 0 && dash + 1 < rest.size()) {
        // BUS-PORT[.PORT...]: digits, one dash, dots between port numbers.
        bool ok = rest.find_first_not_of("0123456789-.") == std::string::npos &&
                  rest.find('-', dash + 1) == std::string::npos && rest.back() != '.' &&
                  rest.find("..") == std::string::npos && rest[dash + 1] != '.';
        if (ok) {
            s.kind = UsbSelector::Kind::Location;
            s.location = rest;
            return s;
        }
    }
    error = "--port " + port +
            ": a USB printer is named usb, usb:VID:PID (hexadecimal, as lsusb shows them) or "
            "usb:BUS-PORT (as in /sys/bus/usb/devices, such as usb:1-2)";
    return std::nullopt;
}

std::string selector_text(const UsbSelector& s) {
    switch (s.kind) {
        case UsbSelector::Kind::VidPid:
            return "usb:" + hex4(s.vendor) + ":" + hex4(s.product);
        case UsbSelector::Kind::Location:
            return "usb:" + s.location;
        default:
            return "usb";
    }
}

}  // namespace ports
