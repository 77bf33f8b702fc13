// SPDX-License-Identifier: MIT
// Bytes given as hexadecimal digits ("1B7C00" or "1B 7C 00"), for the stand-ins' settings.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

inline std::vector<std::uint8_t> bytes_of_hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace test
