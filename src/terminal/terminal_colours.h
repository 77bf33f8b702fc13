// SPDX-License-Identifier: MIT
// The 16 PC text colours as a terminal can show them, closest first: the VGA's own colours where
// the terminal can show any colour, xterm-256 entries, the ANSI 16, eight colours with bold, or
// none. Pure tables and arithmetic, so the choice can be tested without a terminal.
#pragma once

#include <cstdint>

namespace terminal {

enum class ColourMode {
    Monochrome,  // no colour: the highlight in reverse video, the rest plain
    Eight,       // ANSI 0-7: bright text as bold, bright backgrounds as their dark colour
    Sixteen,     // ANSI 0-15
    Xterm256,    // the entries of XTERM256_OF_PC
    Exact,       // the VGA's own colours (direct colour, or the terminal's palette redefined)
};

// The VGA text palette, 0xRRGGBB by PC colour number. Colour 6 is brown, not dark yellow.
constexpr std::uint32_t VGA_RGB[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// ANSI colour number of each PC colour: the same hue (PC 6 brown is ANSI 3, the nearest).
constexpr int ANSI_OF_PC[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The xterm-256 entry of each PC colour: the nearest entries of the colour cube and the grey
// ramp that keep every colour pair the screens use at least as readable as on a VGA (the cube's
// 175 level is lighter than the VGA's 170, so some dark colours take the 135 level).
constexpr int XTERM256_OF_PC[16] = {16,  18, 34, 37, 88,  127, 94,  145,
                                    240, 62, 83, 87, 203, 207, 227, 231};

// The colour an xterm-256 entry shows, 0xRRGGBB (16-255 by the standard formula; 0-15 as xterm's
// default palette).
std::uint32_t xterm256_rgb(int index);

// The colour a PC colour is shown in, 0xRRGGBB, in a 256-colour or exact mode.
std::uint32_t shown_rgb(int pc_colour, ColourMode mode);

// WCAG contrast ratio of two colours, 1 to 21.
double contrast_ratio(std::uint32_t a, std::uint32_t b);

// The colour numbers the terminal is given for a PC text colour on a PC background: ANSI numbers
// (0-7 with eight colours, 0-15 with sixteen), xterm-256 entries, or 0xRRGGBB in Exact mode.
struct TerminalPair {
    int fg;
    int bg;
    bool operator==(const TerminalPair&) const = default;
};
// Every pair reads at 3:1 at least. Where the terminal's own colours for the pair do not (light
// blue on cyan, which the VGA itself shows at 1.8:1; eight or sixteen colours, bold not assumed
// to brighten), the text takes a darker or lighter colour of its hue on the same background
// (direct and 256 colours), or keeps its colour on black or white, or else the nearest pair
// that reads.
TerminalPair terminal_pair(int pc_fg, int pc_bg, ColourMode mode);
// The colour a terminal colour number of `mode` shows (xterm's default palette for ANSI).
std::uint32_t terminal_rgb(int colour, ColourMode mode);
// The contrast a pair needs: 3:1.
double contrast_needed(int pc_fg, int pc_bg);

// Pairs a VGA draws as warnings (red text, or text on red): shown in bold without colour.
bool is_warning_pair(int pc_fg, int pc_bg);

}  // namespace terminal
