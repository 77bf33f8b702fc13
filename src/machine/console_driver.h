// SPDX-License-Identifier: MIT
// The ANSI console driver and the console library's direct writes on one text screen.
// The driver is a resumable parser: a sequence split over two writes works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/text_screen.h"

namespace machine {

class ConsoleDriver {
  public:
    explicit ConsoleDriver(TextScreen& screen) : screen_(screen) {}

    // The console stream (standard output) in DOS text mode.
    void write(const void* bytes, std::size_t count);
    // The console library's direct write, in the direct-write colours.
    void write_direct(const char* text);
    void set_direct_text_colour(int c) { direct_fg_ = static_cast<std::uint8_t>(c & 0x0F); }
    void set_direct_background(int c) { direct_bg_ = static_cast<std::uint8_t>(c & 0x0F); }

    // The stream's attributes as the next character would get them (PC palette).
    std::uint8_t stream_fg() const;
    std::uint8_t stream_bg() const;
    bool reverse() const { return reverse_; }
    bool bright() const { return bright_; }

  private:
    static constexpr int MAX_PARAMETERS = 8;
    enum class State { Text, Escape, Bracket };

    void put_byte(unsigned char b);
    void finish_sequence(unsigned char final_byte);
    void select_graphic_rendition();

    TextScreen& screen_;
    State state_ = State::Text;
    int params_[MAX_PARAMETERS] = {};
    int param_count_ = 0;
    bool param_started_ = false;
    bool private_marker_ = false;  // '>' after the bracket
    std::uint8_t fg_ = 7;          // ANSI colour number 0..7
    std::uint8_t bg_ = 0;
    bool bright_ = false;
    bool reverse_ = false;
    std::uint8_t direct_fg_ = 7;
    std::uint8_t direct_bg_ = 0;
};

// ANSI colour number (0 black, 1 red, ... 7 white) to the PC palette.
std::uint8_t ansi_to_pc_colour(int ansi);

}  // namespace machine
