// SPDX-License-Identifier: MIT
#include "io/shown_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace io {

std::string shown_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Printable ASCII as it is; every other byte as \xHH, whatever the locale: the same
        // message in every locale, and no C1 control, bidirectional override or lone lead byte
        // reaches a terminal of any character set.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string with_home_as_tilde(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0' || std::strcmp(home, "/") == 0) return path;
    const std::string h = home;
    if (path == h) return "~";
    if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')
        return std::string("~").append(path, h.size());
    return path;
}

std::string shown_path(const std::string& path) {
    return "'" + shown_text(path) + "'";
}

std::string quoted(const std::string& text) {
    return "\"" + shown_text(text) + "\"";
}

std::string shown_command(const std::string& comm) {
    std::string name = comm.substr(0, std::min(comm.find('\n'), std::size_t{64}));
    return shown_text(name);
}

}  // namespace io
