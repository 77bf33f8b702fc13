// SPDX-License-Identifier: MIT
// A sheet as an indexed-colour PNG file: four ink bits a dot mixed subtractively, 360 dpi.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "printer/sheet.h"

namespace printer {

// The PNG of a sheet, whole, in `png`: its rows with ink compressed by zlib at level 1, its blank
// rows (two thirds of a check page) as deflate blocks of zeros that cost no compressor time.
// Returns an error text.
std::optional<std::string> encode_sheet_png(const Sheet& sheet, std::vector<std::uint8_t>& png);

// Writes a sheet as an indexed-colour PNG (encode_sheet_png), never over an existing file.
// Returns an error text; `name_taken` tells that the name was in use.
std::optional<std::string> write_sheet_png(const Sheet& sheet, const std::string& path,
                                           bool* name_taken = nullptr);

}  // namespace printer
