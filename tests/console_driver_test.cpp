// SPDX-License-Identifier: MIT
// The console driver and text screen: control sequences, attributes, direct writes, wrap, scroll.
#include "machine/console_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/text_screen.h"

namespace {

using machine::Cell;

// The screen is declared before the console because members are constructed in declaration order
// and the console is built on that screen. Each test makes its own pair, so cursor and attributes
// start fresh.
struct Driver {
    machine::TextScreen screen;
    machine::ConsoleDriver console{screen};
    void write(const std::string& s) { console.write(s.data(), s.size()); }
};

// PC palette numbers.
constexpr int BLUE = 1, CYAN = 3, RED = 4, BROWN = 6, GREY = 7, YELLOW = 14, WHITE = 15,
              LIGHT_CYAN = 11, BLACK = 0;

// The sequences use ANSI colour numbers while cells hold PC ones, where red and blue swap bits:
// ANSI 3 is PC 6, ANSI 4 is PC 1. The bright parameter 1 adds 8, so 1;33 gives 6 + 8 = 14, yellow.
TEST(ConsoleDriver, SequencesSetTheStreamAttributes) {
    struct Case {
        std::string sequence;
        int fg, bg;
    } cases[] = {
        {"\x1b[1;33m", YELLOW, BLACK},        // colour 3: bright yellow
        {"\x1b[44m", GREY, BLUE},             // background 4
        {"\x1b[1;36;44m", LIGHT_CYAN, BLUE},  // colours 6 on 4
        {"\x1b[1;37;40m", WHITE, BLACK},      // reset
        {"\x1b[1;35m", 13, BLACK},            // colour 5: light magenta
        {"\x1b[1;32m\x1b[43m", 10, BROWN},    // colour 2 then background 3
    };
    // A new driver for each case keeps one case's colours from leaking into the next.
    for (const auto& c : cases) {
        Driver d;
        d.write(c.sequence + "X");
        EXPECT_EQ(d.screen.cell(1, 1),
                  (Cell{'X', static_cast<uint8_t>(c.fg), static_cast<uint8_t>(c.bg)}))
            << c.sequence.substr(1);
    }
}

TEST(ConsoleDriver, ReverseVideoLastsUntilBrightOrReset) {
    Driver d;
    // Reverse swaps the hues but leaves the bright bit on the text: 11 on 1 becomes 1 | 8 = 9 on
    // 3.
    d.write("\x1b[1;36m\x1b[44m\x1b[7;36mA");  // highlight 6 on background 4
    EXPECT_EQ(d.screen.cell(1, 1), (Cell{'A', 1 | 8, CYAN, true}));
    d.write("B");
    EXPECT_EQ(d.screen.cell(2, 1).bg, CYAN) << "reverse stays on for the next text";
    d.write("\x1b[1;36;44mC");  // colours 6 on 4 end it
    EXPECT_EQ(d.screen.cell(3, 1), (Cell{'C', LIGHT_CYAN, BLUE}));
    d.write("\x1b[7;37mD\x1b[1;37;40mE");
    EXPECT_EQ(d.screen.cell(5, 1), (Cell{'E', WHITE, BLACK}));
}

TEST(ConsoleDriver, ClearFillsWithTheBackgroundAndHomesTheCursor) {
    Driver d;
    d.screen.move_cursor(40, 12);
    // The background must be set before the clear, which fills with the current one; the far
    // corner is checked to show that the fill reaches the whole screen.
    d.write("\x1b[44m\x1b[2J");
    EXPECT_EQ(d.screen.cursor_column(), 1);
    EXPECT_EQ(d.screen.cursor_row(), 1);
    EXPECT_EQ(d.screen.cell(80, 25).bg, BLUE);
    EXPECT_EQ(d.screen.cell(1, 1).ch, ' ');
}

TEST(ConsoleDriver, CursorOnAndOff) {
    Driver d;
    // Here h hides the cursor and l shows it, the opposite sense to the common ?25h and ?25l.
    d.write("\x1b[>5h");
    EXPECT_FALSE(d.screen.cursor_visible());
    d.write("\x1b[>5l");
    EXPECT_TRUE(d.screen.cursor_visible());
}

TEST(ConsoleDriver, NewlineIsCarriageReturnAndLineFeed) {
    Driver d;
    d.screen.move_cursor(30, 7);
    d.write("ab\ncd");
    EXPECT_EQ(d.screen.text_at(30, 7, 2), "ab");
    EXPECT_EQ(d.screen.text_at(1, 8, 2), "cd");
}

TEST(ConsoleDriver, WrapsPastColumn80AndScrollsPastRow25) {
    Driver d;
    d.screen.move_cursor(79, 1);
    d.write("xyz");
    EXPECT_EQ(d.screen.text_at(79, 1, 2), "xy");
    EXPECT_EQ(d.screen.cell(1, 2).ch, 'z');

    Driver s;
    s.screen.move_cursor(1, 1);
    s.write("top");
    s.screen.move_cursor(1, 25);
    // The newline on row 25 moves every row up by one, so "last" ends on row 24.
    s.write("\x1b[41mlast\n");
    EXPECT_EQ(s.screen.text_at(1, 24, 4), "last");
    EXPECT_EQ(s.screen.text_at(1, 1, 3), "   ") << "the top row scrolled away";
    EXPECT_EQ(s.screen.cell(1, 25).bg, RED) << "the new row takes the current background";
}

TEST(ConsoleDriver, SequenceSplitOverWritesAndUnknownSequencesIgnored) {
    Driver d;
    // The unfinished sequence has to be kept between writes: 1;3 and then 5m join to 1;35, colour
    // 5 + 8 = 13.
    d.write("\x1b[1;3");
    d.write("5mM");
    EXPECT_EQ(d.screen.cell(1, 1), (Cell{'M', 13, BLACK}));
    // Both sequences are swallowed without effect, so n follows M in column 2 and does not land at
    // column 5, row 5.
    d.write("\x1b[5;5H\x1b[Kn");  // cursor addressing is not one of the driver's sequences
    EXPECT_EQ(d.screen.cell(2, 1).ch, 'n');
}

TEST(ConsoleDriver, DirectWritesUseTheirOwnColours) {
    Driver d;
    d.write("\x1b[1;33m");
    // The direct setters take PC numbers as they are, with no ANSI swap: 4 is red, and 15 is a
    // bright background.
    d.console.set_direct_background(15);
    d.console.set_direct_text_colour(4);
    d.screen.move_cursor(10, 5);
    d.console.write_direct("Hi");
    d.write("s");
    EXPECT_EQ(d.screen.cell(10, 5), (Cell{'H', RED, WHITE}));
    // "Hi" fills columns 10 and 11, so the stream goes on at 12, still in its own yellow.
    EXPECT_EQ(d.screen.cell(12, 5), (Cell{'s', YELLOW, BLACK}))
        << "stream and direct writes share the cursor";
}

TEST(TextScreen, PositionOutsideTheScreenIsIgnored) {
    machine::TextScreen s;
    s.move_cursor(10, 10);
    // Each of the first four pairs is one step past a single edge. The cursor must stay at 10, 10:
    // clamping 81 to 80 would fail here.
    for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-3, -1}}) {
        s.move_cursor(c, r);
        EXPECT_EQ(s.cursor_column(), 10);
        EXPECT_EQ(s.cursor_row(), 10);
    }
}

}  // namespace
