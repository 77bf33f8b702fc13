// SPDX-License-Identifier: MIT
// The 80x25 text screen: cells of a character and two PC palette colours, and the cursor.
// Positions are 1-based (column, row), as the program counts them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace machine {

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

struct Cell {
    unsigned char ch = ' ';
    std::uint8_t fg = 7;  // PC palette 0..15
    std::uint8_t bg = 0;
    bool reverse =
        false;  // written in reverse video (colours already swapped), for monochrome views
    bool operator==(const Cell&) const = default;
};

class TextScreen {
  public:
    TextScreen();

    const Cell& cell(int column, int row) const { return cells_[row - 1][column - 1]; }
    int cursor_column() const { return column_; }
    int cursor_row() const { return row_; }
    bool cursor_visible() const { return cursor_visible_; }
    void set_cursor_visible(bool on) { cursor_visible_ = on; }
    // Ignored when outside the screen.
    void move_cursor(int column, int row);

    // Writes one character at the cursor and advances it; past column 80 the cursor wraps,
    // past row 25 the screen scrolls up.
    void put(unsigned char ch, std::uint8_t fg, std::uint8_t bg, bool reverse = false);
    void carriage_return() { column_ = 1; }
    void line_feed(std::uint8_t bg);
    void backspace();
    void clear(std::uint8_t fg, std::uint8_t bg);

    // Test and view helpers.
    std::string row_text(int row) const;
    std::string text_at(int column, int row, int length) const;
    // The whole screen as 25 lines, trailing blanks dropped.
    std::string dump() const;
    // Counts changes, so a view can tell when to redraw.
    std::uint64_t generation() const { return generation_; }

  private:
    void scroll_up(std::uint8_t bg);

    std::array<std::array<Cell, SCREEN_COLUMNS>, SCREEN_ROWS> cells_;
    int column_ = 1;
    int row_ = 1;
    bool cursor_visible_ = true;
    std::uint64_t generation_ = 0;
};

}  // namespace machine
