// SPDX-License-Identifier: MIT
#include "machine/text_screen.h"

namespace machine {

// Keeps the cells of the screen and the cursor, and moves both as characters are written. put()
// fills the cell at the cursor and goes through line_feed() when the row is full, which scrolls
// once the cursor is on the last row.
TextScreen::TextScreen() {
    clear(7, 0);
}

void TextScreen::move_cursor(int column, int row) {
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) return;
    column_ = column;
    row_ = row;
    ++generation_;
}

void TextScreen::put(unsigned char ch, std::uint8_t fg, std::uint8_t bg, bool reverse) {
    cells_[row_ - 1][column_ - 1] = Cell{ch, fg, bg, reverse};
    ++generation_;
    // The wrap happens at once: after a character in column 80 of row 25 the screen has already
    // scrolled and the cursor stands at column 1.
    if (++column_ > SCREEN_COLUMNS) {
        column_ = 1;
        line_feed(bg);
    }
}

void TextScreen::line_feed(std::uint8_t bg) {
    if (row_ == SCREEN_ROWS) {
        scroll_up(bg);
    } else {
        ++row_;
    }
    ++generation_;
}

void TextScreen::backspace() {
    if (column_ > 1) --column_;
    ++generation_;
}

void TextScreen::clear(std::uint8_t fg, std::uint8_t bg) {
    for (auto& row : cells_) row.fill(Cell{' ', fg, bg});
    column_ = 1;
    row_ = 1;
    ++generation_;
}

void TextScreen::scroll_up(std::uint8_t bg) {
    for (int r = 0; r + 1 < SCREEN_ROWS; ++r) cells_[r] = cells_[r + 1];
    cells_[SCREEN_ROWS - 1].fill(Cell{' ', 7, bg});
}

std::string TextScreen::row_text(int row) const {
    return text_at(1, row, SCREEN_COLUMNS);
}

std::string TextScreen::text_at(int column, int row, int length) const {
    std::string s;
    for (int c = column; c < column + length && c <= SCREEN_COLUMNS; ++c) {
        s += static_cast<char>(cell(c, row).ch);
    }
    return s;
}

std::string TextScreen::dump() const {
    std::string out;
    for (int r = 1; r <= SCREEN_ROWS; ++r) {
        std::string line = row_text(r);
        // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace machine
