// SPDX-License-Identifier: MIT
// Fuzzes the status line's fitting of the port, the paths and the notices to any width, in the C
// and UTF-8 locales: never wider than the terminal, never a control character shown; and the
// too-small message at any terminal size, with any wait: within the terminal, the way out first.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/status_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::setlocale(LC_CTYPE, (data[0] & 1) ? "C.UTF-8" : "C");
    const int width = data[1];
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t cut = text.find('\n');
    terminal::StatusLine line{text.substr(0, cut), {}};
    if (cut != std::string::npos) {
        line.files.push_back({"EEPROM", text.substr(cut + 1)});
        line.files.push_back({"pages", text.substr(cut + 1, text.size() / 3)});
    }
    for (const std::wstring& shown :
         {terminal::fit_status(line, text.substr(0, 40), width),
          terminal::fit_notice(io::Notice{text, text.substr(text.size() / 2)}, width),
          terminal::displayable(text)}) {
        for (const wchar_t c : shown)
            if (c < 0x20 || c == 0x7F) __builtin_trap();
    }
    if (terminal::columns_of(terminal::fit_status(line, "", width)) > width) __builtin_trap();
    // Any size a terminal reports, any wait (a notice is ASCII: its paths are shown as text).
    const int rows = size > 2 ? data[2] % 64 : 1;
    std::string wait;
    for (const char c : text.substr(0, 200)) wait += (c >= 0x20 && c < 0x7F) ? c : ' ';
    const auto lines = terminal::too_small_lines(width, rows, wait);
    if (static_cast<int>(lines.size()) > rows) __builtin_trap();
    for (const std::string& l : lines)
        if (static_cast<int>(l.size()) > width && l.find(' ') != std::string::npos)
            __builtin_trap();
    if (!lines.empty() && lines[0].rfind("Ctrl+C", 0) != 0 && width >= 16) __builtin_trap();
    if (terminal::columns_of(
            terminal::fit_notice(io::Notice{text, text.substr(text.size() / 2)}, width)) > width)
        __builtin_trap();
    return 0;
}
