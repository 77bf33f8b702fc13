// SPDX-License-Identifier: MIT
// The addresses of `eeprom restore --only`.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace operations {

// Addresses from "2C,2D,F0-F7" (hexadecimal), ascending and each once; nothing and `error` set
// when it does not parse.
std::optional<std::vector<int>> parse_address_list(const std::string& text, std::string& error);
// Ascending addresses as such a list, runs of three or more as ranges: "02-11,19,1B".
std::string address_list_text(const std::vector<int>& addresses);

}  // namespace operations
