// SPDX-License-Identifier: MIT
// A sheet as an indexed-colour PNG file: four ink bits a dot mixed subtractively, 360 dpi.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "printer/sheet.h"

namespace printer {

// How libpng compresses a page. The defaults are the page benchmark's choice (BM_EncodePng over
// the check page, a sheet of patterns and a blank page, against plain zlib at level 1 in the same
// run): level 6 with every filter tried a row makes the check page 0.36 of zlib-1's bytes in about
// 6 times its time, some 70 ms on the page writer's thread, against the 2.8 s the program takes to
// send the page. Level 9 saves a tenth more for twice the time; Z_RLE or no filtering are faster
// and half again as large.
struct PngSettings {
    int level = 6;       // zlib's compression level
    int strategy = 0;    // zlib's strategy: Z_DEFAULT_STRATEGY
    int filters = 0xF8;  // PNG_ALL_FILTERS: libpng picks a row's filter by its sum of bytes
};

// The PNG of a sheet, whole, in `png`, through libpng. Returns an error text (libpng's own).
std::optional<std::string> encode_sheet_png(const Sheet& sheet, std::vector<std::uint8_t>& png,
                                            const PngSettings& settings = {});

// Writes a sheet as an indexed-colour PNG (encode_sheet_png), never over an existing file.
// Returns an error text; `name_taken` tells that the name was in use.
// `mode`: the file's permission bits (0: what the umask gives).
std::optional<std::string> write_sheet_png(const Sheet& sheet, const std::string& path,
                                           bool* name_taken = nullptr, unsigned mode = 0);

}  // namespace printer
