// Fuzzes the IEEE 1284 device ID as a printer or the kernel hands it over, and everything that
// consumes it: the GET_DEVICE_ID reply, the parser, the model check, the text shown on the
// terminal, the journal's line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ports/device_id.h"
#include "ports/usb_device.h"
#include "session/write_journal.h"

namespace {

void shown_safely(const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string from_usb = ports::device_id_from_reply(data, static_cast<int>(size));
    if (from_usb.size() + 2 > size && size >= 2) __builtin_trap();
    for (const std::string& text : {raw, from_usb}) {
        const ports::DeviceId id = ports::parse_device_id(text);
        const bool ours = ports::is_this_printer(id);
        if (ours && id.model.find("VUDOVO 710") == std::string::npos) __builtin_trap();
        shown_safely(id.shown());
        shown_safely(terminal::shown_text(text));
        const session::WriteJournal journal("/dev/null", text, id.text());
        const std::string line = journal.line(0x2C, 0x00, 0x90);
        for (const char ch : line) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c >= 0x7F) __builtin_trap();
        }
        if (!line.ends_with(" address=2C name=protect-counter-low value=00 old=90"))
            __builtin_trap();
    }
    return 0;
}
