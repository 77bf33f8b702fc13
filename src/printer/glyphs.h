// SPDX-License-Identifier: MIT
// The page captions' characters: the monospaced face found with fontconfig, rendered once for
// the process by FreeType, and drawn onto a sheet in black.
#pragma once

#include <string>

#include "printer/sheet.h"

namespace printer {

// The page captions' monospaced font, found with fontconfig: its file, or empty with `error`.
std::string find_caption_font(std::string& error);
// Draws caption character c with its baseline at (x, baseline): the font is found and the
// glyphs rendered on the first call of the process (most sessions print none, and none pays for
// fontconfig before its first screen). Nothing where the font cannot be loaded: returns why, or
// empty.
const std::string& draw_caption_char(Sheet& sheet, int x, int baseline, char c);

}  // namespace printer
