// SPDX-License-Identifier: MIT
#include "io/shown_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace io {

namespace {

// The embeddings, overrides and isolates of bidirectional text: printable to the locale, but
// they reorder what follows them on the line, so a name could pass for another.
bool reorders_text(wchar_t wc) {
    return (wc >= 0x202A && wc <= 0x202E) || (wc >= 0x2066 && wc <= 0x2069);
}

}  // namespace

std::string shown_text(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    auto escaped = [&](unsigned char c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
        ++i;
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || c == '\\')
                escaped(c);
            else
                out += text[i++];
            continue;
        }
        // A character of the locale's set that the terminal can show, or its bytes escaped.
        wchar_t wc = 0;
        std::mbstate_t state{};
        const std::size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0 ||
            !std::iswprint(static_cast<wint_t>(wc)) || reorders_text(wc)) {
            escaped(c);
            continue;
        }
        out.append(text, i, n);
        i += n;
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
    return shown_text(with_home_as_tilde(path));
}

std::string quoted(const std::string& text) {
    return "\"" + shown_text(text) + "\"";
}

std::string shown_command(const std::string& comm) {
    std::string name = comm.substr(0, std::min(comm.find('\n'), std::size_t{64}));
    return shown_text(name);
}

}  // namespace io
