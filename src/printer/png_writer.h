// A sheet as an indexed-colour PNG file: four ink bits a dot mixed subtractively, 360 dpi.
#pragma once

#include <optional>
#include <string>

#include "printer/sheet.h"

namespace printer {

// Writes a sheet as an indexed-colour PNG with libpng, never over an existing file. Returns an
// error text; `name_taken` tells that the name was in use.
std::optional<std::string> write_sheet_png(const Sheet& sheet, const std::string& path,
                                           bool* name_taken = nullptr);

}  // namespace printer
