// SPDX-License-Identifier: MIT
// The EEPROM map as the program knows it, by address.
#pragma once

#include <string>

namespace records {

// The name of an EEPROM address where the map names it, or empty.
std::string eeprom_address_name(int address);

}  // namespace records
