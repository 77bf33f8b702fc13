// SPDX-License-Identifier: MIT
// Fuzzes the IEEE 1284 device ID as a printer or the kernel hands it over, and everything that
// consumes it: the GET_DEVICE_ID reply, the parser, the model check, the reason a port shows
// none, the text shown on the terminal (in the C and the UTF-8 locale), the old journal's line,
// the report's text; and the choice of a printer interface among USB descriptors of any
// contents.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "operations/report_html.h"
#include "ports/device_id.h"
#include "ports/usb_device.h"
#include "records/journal_text.h"

namespace {

void shown_safely(const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) __builtin_trap();
    }
}

// A configuration descriptor built from the input: interfaces, alternate settings and endpoints
// of any numbers and fields.
void choose_from(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    std::vector<libusb_endpoint_descriptor> endpoints(64);
    std::vector<libusb_interface_descriptor> settings(16);
    std::vector<libusb_interface> interfaces(4);
    libusb_config_descriptor config{};
    config.bConfigurationValue = next();
    config.bNumInterfaces = next() % 5;
    std::size_t e = 0, a = 0;
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        interfaces[i].altsetting = settings.data() + a;
        interfaces[i].num_altsetting = 0;
        for (int k = next() % 4; k > 0 && a < settings.size(); --k, ++a) {
            libusb_interface_descriptor& d = settings[a];
            d = {};
            d.bInterfaceNumber = next();
            d.bAlternateSetting = next();
            d.bInterfaceClass = (next() & 1) ? LIBUSB_CLASS_PRINTER : next();
            d.bInterfaceSubClass = (next() & 1) ? 1 : next();
            d.bInterfaceProtocol = next() % 4;
            d.endpoint = endpoints.data() + e;
            for (int n = next() % 4; n > 0 && e < endpoints.size(); --n, ++e) {
                endpoints[e] = {};
                endpoints[e].bEndpointAddress = next();
                endpoints[e].bmAttributes = next();
                ++d.bNumEndpoints;
            }
            ++interfaces[i].num_altsetting;
        }
    }
    config.interface = interfaces.data();
    const ports::UsbPrinterInterface p = ports::choose_printer_interface(config);
    if (p.found && p.out_endpoint == 0) __builtin_trap();
    if (p.bidirectional && p.in_endpoint == 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::setlocale(LC_CTYPE, size > 0 && (data[0] & 1) ? "C.UTF-8" : "C");
    choose_from(data, size);
    const std::string raw(reinterpret_cast<const char*>(data), size);
    shown_safely(ports::why_no_device_id("/dev/parport0", 0, raw));
    const std::string from_usb = ports::device_id_from_reply(data, static_cast<int>(size));
    if (from_usb.size() + 2 > size && size >= 2) __builtin_trap();
    for (const std::string& text : {raw, from_usb}) {
        const ports::DeviceId id = ports::parse_device_id(text);
        const bool ours = ports::is_this_printer(id);
        if (ours && id.model.find("VUDOVO 710") == std::string::npos) __builtin_trap();
        shown_safely(id.shown());
        shown_safely(io::shown_text(text));
        records::JournalEntry entry;
        entry.time = "2026-12-24T00:00:00Z";
        entry.session = "S";
        entry.port = text;
        entry.device = id.text();
        entry.address = 0x2C;
        entry.old = 0x90;
        const std::string line = records::journal_line(entry);
        for (const char ch : line) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c >= 0x7F) __builtin_trap();
        }
        if (!line.ends_with(" address=2C name=protect-counter-low value=00 old=90"))
            __builtin_trap();
        // In the printed report the device ID is text: no markup, no control, no override.
        const std::string html = operations::html_escaped(text);
        if (html.find_first_of("<>\"'") != std::string::npos) __builtin_trap();
        for (std::size_t i = 0; i < html.size(); ++i) {
            const auto c = static_cast<unsigned char>(html[i]);
            if (c < 0x20 || c == 0x7F) __builtin_trap();
            if (c == 0xC2 && i + 1 < html.size() &&
                static_cast<unsigned char>(html[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(html[i + 1]) <= 0x9F)
                __builtin_trap();  // C1
            if (c == 0xE2 && html.compare(i, 2, "\xE2\x80") == 0 && i + 2 < html.size() &&
                static_cast<unsigned char>(html[i + 2]) >= 0xAA &&
                static_cast<unsigned char>(html[i + 2]) <= 0xAE)
                __builtin_trap();  // U+202A-U+202E
        }
    }
    return 0;
}
