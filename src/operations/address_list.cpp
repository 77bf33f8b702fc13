// SPDX-License-Identifier: MIT
#include "operations/address_list.h"

#include <cctype>

#include "io/shown_text.h"
#include "io/trace.h"

namespace operations {

// Turns typed address text into a list of addresses and back. Parsing cuts the text at commas,
// marks each item's addresses in a 256-entry table and then reads that table from 0 up, so order
// and repeats in the input do not matter: "F0,2C,2C" gives 2C, F0. The first bad item ends the
// parse with error set and no list. The formatter relies on ascending input, which the parser's
// result already has.
std::optional<std::vector<int>> parse_address_list(const std::string& text, std::string& error) {
    std::vector<int> addresses;
    bool seen[256] = {};
    std::size_t start = 0;
    // The test is <= and not <, so an empty text and the empty item after a trailing comma still
    // get a turn and are refused: in "2C," the second pass has start 3, equal to the size.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        // One or two hexadecimal digits, nothing else: no blank, no sign, no 0x.
        auto hex = [&](const std::string& s, int& v) {
            if (s.empty() || s.size() > 2) return false;
            v = 0;
            for (const char c : s) {
                if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
                v = v * 16 + (std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
            }
            return true;
        };
        int first = 0, last = 0;
        const std::size_t dash = item.find('-');
        const bool ok = dash == std::string::npos
                            ? hex(item, first) && hex(item, last)
                            : hex(item.substr(0, dash), first) && hex(item.substr(dash + 1), last);
        if (!ok) {
            error = "--only: " + io::quoted(item) +
                    " is not a hexadecimal address or range (2C, F0-F7)";
            return std::nullopt;
        }
        if (first > last) {
            error = "--only: " + io::quoted(item) + " is a range from its end to its start; give " +
                    io::hex_byte(last) + "-" + io::hex_byte(first);
            return std::nullopt;
        }
        for (int a = first; a <= last; ++a) seen[a] = true;
    }
    for (int a = 0; a < 256; ++a) {
        if (seen[a]) addresses.push_back(a);
    }
    return addresses;
}

std::string address_list_text(const std::vector<int>& addresses) {
    std::string text;
    for (std::size_t i = 0; i < addresses.size();) {
        std::size_t j = i;
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
        if (!text.empty()) text += ',';
        text += io::hex_byte(addresses[i]);
        // A run of two stays two items: for 02,03,05 j is only i + 1, so 02 is written alone and
        // the next pass starts at 03.
        if (j >= i + 2) {
            text += '-' + io::hex_byte(addresses[j]);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return text;
}

}  // namespace operations
