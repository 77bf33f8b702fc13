// SPDX-License-Identifier: MIT
#include "machine/console_driver.h"

namespace machine {

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr std::uint8_t PC_BRIGHT = 0x08;
constexpr int TAB_WIDTH = 8;

}  // namespace

// The two palettes differ in having the red and blue bits exchanged: ANSI 1 (red) gives 4, ANSI 6
// (cyan) gives 3, and 0, 2, 5 and 7 map to themselves.
std::uint8_t ansi_to_pc_colour(int ansi) {
    static constexpr std::uint8_t TABLE[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // The mask keeps the index inside the table for any int, so 9 reads entry 1.
    return TABLE[ansi & 7];
}

std::uint8_t ConsoleDriver::stream_fg() const {
    // Reverse video swaps the colour fields; the intensity stays with the foreground.
    std::uint8_t intensity = bright_ ? PC_BRIGHT : 0;
    // With fg_ 3, bg_ 4 and bright set, the result is 6 + 8 = 14; with reverse also set it is 1 +
    // 8 = 9.
    return static_cast<std::uint8_t>((reverse_ ? ansi_to_pc_colour(bg_) : ansi_to_pc_colour(fg_)) |
                                     intensity);
}

// Carries no intensity bit, so the background stays in 0..7 even when the text is bright.
std::uint8_t ConsoleDriver::stream_bg() const {
    return reverse_ ? ansi_to_pc_colour(fg_) : ansi_to_pc_colour(bg_);
}

// One byte at a time through a three-state parser. The state and the parameters are members, so a
// sequence may end in a later call than the one that began it.
void ConsoleDriver::write(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char b = p[i];
        switch (state_) {
            case State::Text:
                if (b == ESC) {
                    state_ = State::Escape;
                } else {
                    put_byte(b);
                }
                break;
            case State::Escape:
                if (b == '[') {
                    state_ = State::Bracket;
                    param_count_ = 0;
                    param_started_ = false;
                    private_marker_ = false;
                    // Parameters must start at zero: digits are accumulated onto them, and one
                    // left empty counts as 0.
                    for (int& v : params_) v = 0;
                } else {
                    state_ = State::Text;  // not a sequence this driver knows: dropped
                }
                break;
            case State::Bracket:
                if (b >= '0' && b <= '9') {
                    if (param_count_ < MAX_PARAMETERS) {
                        // The first digit opens a parameter and later ones extend it: "31" raises
                        // the count once and gives 3, then 31.
                        if (!param_started_) {
                            ++param_count_;
                            param_started_ = true;
                        }
                        int& v = params_[param_count_ - 1];
                        // Growth stops once the value reaches 10000, so it cannot exceed 99999 and
                        // a long run of digits cannot overflow the int.
                        if (v < 10000) v = v * 10 + (b - '0');
                    }
                } else if (b == ';') {
                    // A semicolon with no digits before it still takes a place: "[;7m" gives the
                    // parameters 0 and 7.
                    if (!param_started_ && param_count_ < MAX_PARAMETERS) ++param_count_;
                    param_started_ = false;
                } else if (b == '>' || b == '?' || b == '=') {
                    private_marker_ = true;
                } else if (b >= 0x40 && b <= 0x7E) {
                    finish_sequence(b);
                    state_ = State::Text;
                } else {
                    // Any other byte, a space for example, abandons the sequence and is dropped
                    // with it; the bytes after it are text again.
                    state_ = State::Text;
                }
                break;
        }
    }
}

// Acts on a completed sequence. One that is not recognised has no effect and prints nothing.
void ConsoleDriver::finish_sequence(unsigned char final_byte) {
    if (private_marker_) {
        // ESC "[>5h" switches the cursor off, ESC "[>5l" on again.
        if (param_count_ == 1 && params_[0] == 5) {
            if (final_byte == 'h') screen_.set_cursor_visible(false);
            if (final_byte == 'l') screen_.set_cursor_visible(true);
        }
        return;
    }
    if (final_byte == 'J' && param_count_ == 1 && params_[0] == 2) {
        // The screen is cleared in the attributes now in force, so a colour change has to be sent
        // before the clear to show in it.
        screen_.clear(stream_fg(), stream_bg());
    } else if (final_byte == 'm') {
        select_graphic_rendition();
    }
}

void ConsoleDriver::select_graphic_rendition() {
    // A bare "[m" is handled as "[0m", a full reset.
    if (param_count_ == 0) {
        params_[0] = 0;
        param_count_ = 1;
    }
    // Parameters apply from left to right and the order matters: "1;7" ends bright and reversed,
    // "7;1" ends bright and not reversed.
    for (int i = 0; i < param_count_; ++i) {
        int p = params_[i];
        if (p == 0) {
            fg_ = 7;
            bg_ = 0;
            bright_ = false;
            reverse_ = false;
        } else if (p == 1) {
            // Setting bright ends reverse video, as this driver has always done.
            bright_ = true;
            reverse_ = false;
        } else if (p == 7) {
            reverse_ = true;
        } else if (p >= 30 && p <= 37) {
            // Kept as an ANSI number, in logical order; palette conversion and the reverse swap
            // happen only in stream_fg and stream_bg, so ending reverse brings the colours back.
            fg_ = static_cast<std::uint8_t>(p - 30);
        } else if (p >= 40 && p <= 47) {
            bg_ = static_cast<std::uint8_t>(p - 40);
        }
    }
}

void ConsoleDriver::put_byte(unsigned char b) {
    switch (b) {
        case '\n':
            // Text mode: a newline is CR LF.
            screen_.carriage_return();
            screen_.line_feed(stream_bg());
            return;
        case '\r':
            screen_.carriage_return();
            return;
        case '\b':
            screen_.backspace();
            return;
        // The bell makes no sound and takes no screen cell.
        case '\a':
            return;
        case '\t': {
            // Columns count from 1 with stops at 1, 9, 17: from column 10 this is 8 - 9 % 8 = 7
            // spaces, reaching 17. The spaces are really written, so they overwrite cells in the
            // current colours.
            int spaces = TAB_WIDTH - (screen_.cursor_column() - 1) % TAB_WIDTH;
            for (int i = 0; i < spaces; ++i) screen_.put(' ', stream_fg(), stream_bg(), reverse_);
            return;
        }
        default:
            screen_.put(b, stream_fg(), stream_bg(), reverse_);
    }
}

// Bypasses the parser: ESC is put on the screen like any other character, and a sequence half
// received by write() is left undisturbed.
void ConsoleDriver::write_direct(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        auto b = static_cast<unsigned char>(*c);
        if (b == '\n') {
            // Unlike the stream, a newline here does not return the carriage; text that should
            // start at the left edge needs "\r\n".
            screen_.line_feed(direct_bg_);
        } else if (b == '\r') {
            screen_.carriage_return();
        } else {
            screen_.put(b, direct_fg_, direct_bg_);
        }
    }
}

}  // namespace machine
