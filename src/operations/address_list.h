// The addresses of `eeprom restore --only`.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

// Addresses from "2C,2D,F0-F7" (hexadecimal), ascending and each once; nothing and `error` set
// when it does not parse.
std::optional<std::vector<int>> parse_address_list(const std::string& text, std::string& error);

}  // namespace host
