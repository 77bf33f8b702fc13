// SPDX-License-Identifier: MIT
// What the terminal shows for the PC screen: colours by the terminal's depth and their contrast,
// glyphs or stand-ins, and a status line that fits.
#include "terminal/terminal_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "terminal/cp437.h"
#include "terminal/terminal_colours.h"

namespace {

using terminal::ColourMode;

// Every text colour on background the screens use (as cells record them: PC colour numbers),
// from the boot and service pages, the highlighted menu entries, the notices and the end screen.
struct Pair {
    int fg, bg;
    const char* where;
};
constexpr Pair PAIRS_USED[] = {
    {15, 0, "service text"},        {15, 1, "boot text"},
    {14, 0, "service titles"},      {14, 1, "boot titles"},
    {13, 0, "help line"},           {13, 1, "boot help line"},
    {11, 1, "boot menu entries"},   {11, 0, "service values"},
    {9, 3, "boot menu highlight"},  {8, 7, "service menu highlight"},
    {4, 15, "red on white notice"}, {1, 11, "blue on light cyan notice"},
    {7, 0, "plain text"},           {12, 0, "warnings"},
    {14, 6, "end screen, yellow"},  {10, 6, "end screen, green"},
    {10, 0, "service green text"},  {7, 4, "red background"},
    {9, 7, "highlight on grey"},    {7, 1, "plain boot text"},
};

// The hue of a colour, in degrees.
double hue(std::uint32_t rgb) {
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI;
}

TEST(TerminalColours, EveryPairReadsAtLeastAsWellAsOnAVga) {
    // 256 colours and exact colours: at least the VGA's own contrast, pair by pair; the pairs
    // the VGA showed under 3:1 (light blue on cyan and on grey) at 3:1, the text in its own hue
    // on the same background.
    for (terminal::ColourMode mode :
         {terminal::ColourMode::Xterm256, terminal::ColourMode::Exact}) {
        for (const auto& p : PAIRS_USED) {
            const double vga =
                terminal::contrast_ratio(terminal::VGA_RGB[p.fg], terminal::VGA_RGB[p.bg]);
            const double shown = terminal::contrast_ratio(terminal::shown_rgb(p.fg, mode),
                                                          terminal::shown_rgb(p.bg, mode));
            EXPECT_GE(shown + 1e-9, vga) << p.where << " (" << p.fg << " on " << p.bg << ")";
            const terminal::TerminalPair t = terminal::terminal_pair(p.fg, p.bg, mode);
            EXPECT_EQ(terminal::terminal_rgb(t.bg, mode), terminal::shown_rgb(p.bg, mode))
                << p.where;
            if (shown >= 3.0) {
                EXPECT_EQ(terminal::terminal_rgb(t.fg, mode), terminal::shown_rgb(p.fg, mode))
                    << p.where;
            } else {
                const std::uint32_t text = terminal::terminal_rgb(t.fg, mode);
                EXPECT_GE(terminal::contrast_ratio(text, terminal::terminal_rgb(t.bg, mode)), 3.0)
                    << p.where;
                EXPECT_NEAR(hue(text), hue(terminal::VGA_RGB[p.fg]), 10.0) << p.where;
            }
        }
    }
}

TEST(TerminalColours, EveryPairAtEveryDepthReadsAtThreeToOne) {
    for (terminal::ColourMode mode :
         {terminal::ColourMode::Eight, terminal::ColourMode::Sixteen,
          terminal::ColourMode::Xterm256, terminal::ColourMode::Exact}) {
        for (const auto& p : PAIRS_USED) {
            const terminal::TerminalPair t = terminal::terminal_pair(p.fg, p.bg, mode);
            const double shown = terminal::contrast_ratio(terminal::terminal_rgb(t.fg, mode),
                                                          terminal::terminal_rgb(t.bg, mode));
            // 3:1: the number itself, not the function that makes the pairs.
            EXPECT_GE(shown + 1e-9, 3.0) << p.where << " (" << p.fg << " on " << p.bg
                                         << ") in mode " << static_cast<int>(mode);
        }
    }
    // Eight colours with bold not drawn bright: the end screen's yellow on brown would be
    // yellow on yellow; it is yellow on black. Pairs that read are left as they are.
    EXPECT_EQ(terminal::terminal_pair(14, 6, terminal::ColourMode::Eight),
              (terminal::TerminalPair{3, 0}));
    EXPECT_EQ(terminal::terminal_pair(10, 6, terminal::ColourMode::Eight),
              (terminal::TerminalPair{2, 0}));
    EXPECT_EQ(terminal::terminal_pair(4, 15, terminal::ColourMode::Eight),
              (terminal::TerminalPair{1, 7}));
    EXPECT_EQ(terminal::terminal_pair(15, 1, terminal::ColourMode::Eight),
              (terminal::TerminalPair{7, 4}));
    EXPECT_EQ(terminal::terminal_pair(14, 6, terminal::ColourMode::Sixteen),
              (terminal::TerminalPair{11, 0}));
}

TEST(TerminalColours, WarningsAreThePairsInRed) {
    EXPECT_TRUE(terminal::is_warning_pair(4, 15));   // the red-on-white notices
    EXPECT_TRUE(terminal::is_warning_pair(12, 0));   // warnings
    EXPECT_TRUE(terminal::is_warning_pair(7, 4));    // text on red
    EXPECT_FALSE(terminal::is_warning_pair(15, 1));  // boot text
    EXPECT_FALSE(terminal::is_warning_pair(8, 7));   // the menu highlight
    EXPECT_FALSE(terminal::is_warning_pair(1, 11));
}

TEST(TerminalColours, TheEndScreenIsBrownWithYellowAndGreen) {
    EXPECT_EQ(terminal::VGA_RGB[6], 0xAA5500u);
    EXPECT_EQ(terminal::shown_rgb(6, terminal::ColourMode::Xterm256),
              0x875F00u);  // a brown, not yellow
    EXPECT_EQ(terminal::shown_rgb(14, terminal::ColourMode::Xterm256), 0xFFFF5Fu);
    EXPECT_EQ(terminal::shown_rgb(10, terminal::ColourMode::Xterm256), 0x5FFF5Fu);
    EXPECT_GE(terminal::contrast_ratio(terminal::VGA_RGB[14], terminal::VGA_RGB[6]), 4.9);
}

TEST(TerminalColours, SixteenColoursKeepEachHueAndIntensity) {
    // ANSI order: black red green yellow blue magenta cyan white.
    constexpr int PC_OF_ANSI_HUE[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int pc = 0; pc < 16; ++pc) {
        const int ansi = terminal::ANSI_OF_PC[pc];
        EXPECT_EQ(ansi & 8, pc & 8) << pc;
        EXPECT_EQ(PC_OF_ANSI_HUE[ansi & 7], pc & 7) << pc;
    }
}

TEST(Glyphs, StandInsAreVisibleAsciiWhereThePcShowsAGlyph) {
    for (int c = 0; c < 256; ++c) {
        const char s = terminal::cp437_stand_in(static_cast<unsigned char>(c));
        EXPECT_GE(s, 0x20) << c;
        EXPECT_LT(s, 0x7F) << c;
        const bool pc_blank = c == 0x00 || c == 0x20 || c == 0xFF;
        EXPECT_EQ(s == ' ', pc_blank) << c;
    }
    EXPECT_EQ(terminal::cp437_stand_in(0xC4), '-');
    EXPECT_EQ(terminal::cp437_stand_in(0xB3), '|');
    EXPECT_EQ(terminal::cp437_stand_in(0x82), 'e');
    EXPECT_EQ(terminal::cp437_glyph(0x82), L'\u00E9');
    EXPECT_EQ(terminal::cp437_glyph(0xB0), L'\u2591');
}

}  // namespace
