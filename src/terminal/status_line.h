// SPDX-License-Identifier: MIT
// The line under the 80x25 screen where the host speaks, fitted to the terminal's width by
// display columns: which printer LPT1 is, its files and the last page, or a notice.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "io/notice.h"

namespace terminal {

struct StatusFile {
    std::string name;  // "EEPROM", "pages"
    std::string path;  // as the user reads it (~ for the home directory)
};

struct StatusLine {
    std::string label;              // "LPT1: virtual printer"
    std::vector<StatusFile> files;  // shown after the label
};

// Text as the terminal shows it: each character the locale can show and print, anything else
// (bytes not valid in the locale's set, control characters) as '?'.
std::wstring displayable(const std::string& text);
// Display columns of a text (wcwidth; a character of no width counts 0).
int columns_of(const std::wstring& text);

// The status line at `width` columns: each path shortened inside itself first, keeping its first
// and last components ("~/.../vudovo-service/pages"), the longest path first; then the files left
// out, the last first; then the rest cut at its end with "..." where even that is too wide.
// Never cuts a character. `page` is what it says of paper last ("last page page-0001.png"), or
// empty.
std::wstring fit_status(const StatusLine& line, const std::string& page, int width);
// A notice at `width` columns: its first form that fits, else its last as whole words from its
// start with "..." where it is too wide; a word or a count is never cut.
std::wstring fit_notice(const io::Notice& notice, int width);

// Where a notice can stand on a terminal of exactly 25 rows, over the program's row 25: the
// longest run of blank cells (start column, 0-based, and length) of that row.
std::pair<int, int> longest_blank_run(const std::vector<bool>& blank);

// The message of a terminal smaller than the screen, wrapped to its width: as much of it as fits
// in `rows`, the way out (Ctrl+C) always on its last line.
// `wait`: what the program waits for (the printer off line), or empty.
std::vector<std::string> too_small_lines(int columns, int rows, const std::string& wait = {});

}  // namespace terminal
