// SPDX-License-Identifier: MIT
// EEPROM dump files: the 256 bytes alone, the format of the virtual printer's EEPROM file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace operations {

using EepromBytes = std::array<std::uint8_t, 256>;

// A 256-byte dump file. Each returns an error text.
std::optional<std::string> read_dump(const std::string& path, EepromBytes& bytes);
// Whether a new dump can be written there: no file of that name, a directory that takes one.
std::optional<std::string> check_dump_output(const std::string& path);
// Written whole and linked into place, never over an existing file; with `mode` its permission
// bits from the start (0: what the umask gives). `exists` says a file came to be there first.
std::optional<std::string> write_dump(const std::string& path, const EepromBytes& bytes,
                                      bool& exists, unsigned mode = 0);

}  // namespace operations
