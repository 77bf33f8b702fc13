// SPDX-License-Identifier: MIT
// What the screen snapshot tests share: a snapshot (25 rows of text and a colour map of one
// letter a cell, named in a legend), the comparison that prints a failing screen in the same
// form, and the service pages' layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "virtual_pc.h"

namespace snapshot {

using test::VirtualPc;

struct Colours {
    int fg;  // -1: a blank cell, any text colour
    int bg;
};
using Legend = std::map<char, Colours>;

struct Snapshot {
    std::vector<std::string> rows;     // 25 rows of text, trailing blanks left out
    std::vector<std::string> colours;  // 25 rows of 80 legend letters
    bool cursor_visible;
};

inline bool fits(const machine::Cell& c, const Colours& want) {
    if (c.bg != want.bg) return false;
    return want.fg < 0 ? c.ch == ' ' : c.fg == want.fg;
}

// The screen in snapshot form, with the first legend letter that fits each cell ('?' if none).
inline std::string shown(const machine::TextScreen& s, const Legend& legend) {
    std::string out;
    for (int r = 1; r <= machine::SCREEN_ROWS; ++r) out += s.row_text(r) + "\n";
    out += "colours:\n";
    for (int r = 1; r <= machine::SCREEN_ROWS; ++r) {
        for (int c = 1; c <= machine::SCREEN_COLUMNS; ++c) {
            char letter = '?';
            for (const auto& [l, colours] : legend) {
                if (fits(s.cell(c, r), colours) && colours.fg >= 0) {
                    letter = l;
                    break;
                }
            }
            if (letter == '?') {
                for (const auto& [l, colours] : legend) {
                    if (fits(s.cell(c, r), colours)) letter = l;
                }
            }
            out += letter;
        }
        out += "\n";
    }
    return out;
}

inline void expect_screen(const machine::TextScreen& s, const Snapshot& want, const Legend& legend,
                          const char* what) {
    bool same = s.cursor_visible() == want.cursor_visible;
    std::string where;
    for (int r = 1; r <= machine::SCREEN_ROWS && same; ++r) {
        std::string text = s.row_text(r);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text != want.rows[static_cast<std::size_t>(r - 1)]) {
            same = false;
            where = "row " + std::to_string(r) + " text";
        }
        for (int c = 1; c <= machine::SCREEN_COLUMNS && same; ++c) {
            const char letter =
                want.colours[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            if (!fits(s.cell(c, r), legend.at(letter))) {
                same = false;
                where = "cell " + std::to_string(c) + "," + std::to_string(r) + " colours";
            }
        }
    }
    if (s.cursor_visible() != want.cursor_visible) where = "cursor visibility";
    EXPECT_TRUE(same) << what << ": " << where << " differs; the screen is:\n" << shown(s, legend);
}

// A colour row: runs of (letter, count), the rest of the 80 columns in `fill`.
inline std::string run(char fill, std::initializer_list<std::pair<char, int>> runs) {
    std::string s;
    for (auto [letter, n] : runs) s += std::string(static_cast<std::size_t>(n), letter);
    s.resize(80, fill);
    return s;
}
inline std::vector<std::string> all(const std::string& row) {
    return std::vector<std::string>(25, row);
}

// Boot screens: the stream's colours 7, 3, 5 and 6 are bright (PC 15, 14, 13, 11) on
// background 4 (PC 1); the highlight swaps text 6 and background 4 and keeps the brightness.
inline const Legend BOOT = {{'.', {-1, 1}}, {'W', {15, 1}}, {'Y', {14, 1}},
                            {'M', {13, 1}}, {'C', {11, 1}}, {'H', {9, 3}}};
inline const std::string BANNER_ROW =
    "    <*><*><*>  RUVIZ Inkjet Printer Service Program boot process  <*><*><*>";
inline const std::string BOOT_HELP_ROW =
    "                   Esc:Quit  Up/Down arrows:Select  Enter:OK";

inline const Legend SERVICE = {{'.', {-1, 0}}, {'C', {11, 0}}, {'Y', {14, 0}},
                               {'M', {13, 0}}, {'W', {15, 0}}, {'H', {8, 7}}};
inline const std::string SERVICE_BANNER_ROW =
    "    ***********  Revur VUDOVO 710  SERVICE PROGRAM  Version 1.1  **********";

struct MenuPage {
    const char* what;
    std::vector<std::uint16_t> keys;  // from the start of the program
    int column;
    std::string title;
    std::vector<std::string> entries;
    std::string help;
};

// A text on a service page: centred (column 0) or from a column, in a legend colour.
struct Placed {
    int row;
    int column;
    std::string text;
    char letter;
};

inline Snapshot service_page(const std::vector<Placed>& texts) {
    Snapshot want{std::vector<std::string>(25), all(run('.', {})), false};
    for (const Placed& t : texts) {
        const int column = t.column > 0 ? t.column : 40 - static_cast<int>(t.text.size()) / 2;
        std::string& row = want.rows[static_cast<std::size_t>(t.row - 1)];
        std::string& colours = want.colours[static_cast<std::size_t>(t.row - 1)];
        row.resize(static_cast<std::size_t>(column - 1), ' ');
        row += t.text;
        for (std::size_t i = 0; i < t.text.size(); ++i)
            colours[static_cast<std::size_t>(column - 1) + i] = t.letter;
        while (!row.empty() && row.back() == ' ') row.pop_back();
    }
    return want;
}

}  // namespace snapshot
