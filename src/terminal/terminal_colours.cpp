// SPDX-License-Identifier: MIT
#include "terminal/terminal_colours.h"

#include <algorithm>
#include <cmath>

namespace terminal {

namespace {

// Turns pairs of PC colours into pairs the terminal can show with readable text, judged by the
// contrast of their luminances. terminal_pair takes the direct translation where it reaches 3:1
// and otherwise searches: Exact mode mixes the text with black or white, 256 colours look for
// another text entry, and 8 or 16 colours may change the background. The RGB values assumed for
// palette numbers are fixed here, so on a terminal with a changed palette the ratios are
// estimates.
constexpr std::uint32_t XTERM_BASE16[16] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
constexpr int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};

// Undoes the sRGB gamma, since luminance can only be summed from linear light; the result runs
// from 0 to 1.
double linear(unsigned channel) {
    const double v = channel / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(std::uint32_t rgb) {
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}

}  // namespace

std::uint32_t xterm256_rgb(int index) {
    if (index < 16) return XTERM_BASE16[index & 15];
    if (index < 232) {
        const int i = index - 16;
        // Red changes slowest, blue fastest. Index 208: i = 192, levels 5, 2 and 0, so 255, 135, 0
        // or 0xFF8700.
        return static_cast<std::uint32_t>(CUBE_LEVELS[i / 36] << 16 |
                                          CUBE_LEVELS[(i / 6) % 6] << 8 | CUBE_LEVELS[i % 6]);
    }
    // Index 232 is grey 8 and 255 is grey 238; a larger index is not caught here.
    const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
}

std::uint32_t shown_rgb(int pc_colour, ColourMode mode) {
    const int c = pc_colour & 15;
    switch (mode) {
        case ColourMode::Exact:
            return VGA_RGB[c];
        case ColourMode::Xterm256:
            return xterm256_rgb(XTERM256_OF_PC[c]);
        default:
            return xterm256_rgb(ANSI_OF_PC[c]);
    }
}

double contrast_ratio(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour is on top, so the order of the arguments does not matter: 1 for equal
    // colours, 21 for black and white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What `colour` means depends on the mode: packed RGB in Exact, a palette number in the others.
std::uint32_t terminal_rgb(int colour, ColourMode mode) {
    switch (mode) {
        case ColourMode::Exact:
            return static_cast<std::uint32_t>(colour);
        case ColourMode::Eight:
            return XTERM_BASE16[colour & 7];
        case ColourMode::Sixteen:
            return XTERM_BASE16[colour & 15];
        default:
            return xterm256_rgb(colour);
    }
}

namespace {

constexpr double READABLE = 3.0;

int squared_distance(std::uint32_t a, std::uint32_t c) {
    // Signed before subtracting: a negative difference of unsigned channels would wrap.
    const int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((c >> 16) & 0xFF);
    const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((c >> 8) & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(c & 0xFF);
    return dr * dr + dg * dg + db * db;
}

// The hue of a colour, in degrees (-180 to 180).
double hue_of(std::uint32_t rgb) {
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // Red is 0, green 120, blue -120. A grey has no hue and comes out as 0, like red, so only
    // distance can part the two.
    return std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI;
}

double hue_difference(std::uint32_t a, std::uint32_t b) {
    const double d = std::fabs(hue_of(a) - hue_of(b));
    // The short way round the circle: 170 and -170 differ by 340, which becomes 20.
    return std::min(d, 360 - d);
}

}  // namespace

// Only the 8 and 16 colour modes ask here; the other two compare with READABLE directly, so a
// change for one pair must be made there too.
double contrast_needed(int, int) {
    // 3:1 for every pair, the few the VGA itself showed fainter (light blue on cyan) included.
    return READABLE;
}

TerminalPair terminal_pair(int pc_fg, int pc_bg, ColourMode mode) {
    const int fg = pc_fg & 15, bg = pc_bg & 15;
    switch (mode) {
        case ColourMode::Exact: {
            // The VGA's own colours; a text too faint on its background darkened or lightened
            // (mixed with black or white) just enough: the same hue.
            const std::uint32_t text = VGA_RGB[fg], back = VGA_RGB[bg];
            // Step 0 is the text unchanged, step 20 pure black or white. One of those reaches at
            // least 4.5:1 on any background, so the search succeeds by then.
            for (int step = 0; step <= 20; ++step) {
                for (const std::uint32_t towards : {0x000000u, 0xFFFFFFu}) {
                    std::uint32_t mixed = 0;
                    for (int shift : {16, 8, 0}) {
                        const int t = static_cast<int>((text >> shift) & 0xFF);
                        const int w = static_cast<int>((towards >> shift) & 0xFF);
                        // Multiplied before dividing, or the integer quotient would be 0 until
                        // step 20. Channel 170 at step 5 becomes 128 towards black, 191 towards
                        // white.
                        mixed |= static_cast<std::uint32_t>(t + (w - t) * step / 20) << shift;
                    }
                    if (contrast_ratio(mixed, back) >= READABLE)
                        return {static_cast<int>(mixed), static_cast<int>(back)};
                }
            }
            return {static_cast<int>(text), static_cast<int>(back)};
        }
        case ColourMode::Xterm256: {
            const TerminalPair pair{XTERM256_OF_PC[fg], XTERM256_OF_PC[bg]};
            const std::uint32_t back = xterm256_rgb(pair.bg);
            if (contrast_ratio(xterm256_rgb(pair.fg), back) >= READABLE) return pair;
            // The entry that reads on the same background nearest the text's VGA colour in hue
            // first, then in distance: the same hue, darker or lighter.
            int best = pair.fg;
            double best_hue = 0;
            int best_distance = -1;
            // Entries 0 to 15 are passed over: terminals commonly let the user redefine them. The
            // cube alone holds black (16) and white (231), so some entry reads on any background.
            for (int entry = 16; entry < 256; ++entry) {
                const std::uint32_t rgb = xterm256_rgb(entry);
                if (contrast_ratio(rgb, back) < READABLE) continue;
                // Whole degrees, so that hues of 1.8 and 2.3 degrees away tie and distance decides
                // between them.
                const double h = std::round(hue_difference(rgb, VGA_RGB[fg]));
                const int d = squared_distance(rgb, VGA_RGB[fg]);
                if (best_distance < 0 || h < best_hue || (h == best_hue && d < best_distance)) {
                    best = entry;
                    best_hue = h;
                    best_distance = d;
                }
            }
            return {best, pair.bg};
        }
        default:
            break;
    }
    const int colours = mode == ColourMode::Eight ? 8 : 16;
    const int mask = colours - 1;
    // The slack keeps a pair exactly at the limit from failing by floating-point rounding.
    const double needed = contrast_needed(fg, bg) - 1e-9;
    auto reads = [&](int f, int b) {
        return contrast_ratio(terminal_rgb(f, mode), terminal_rgb(b, mode)) >= needed;
    };
    // With 8 colours a bright number folds onto its dark one, 12 to 4, so text and background can
    // become equal; their ratio of 1 then sends them on to the next choices.
    const int f = ANSI_OF_PC[fg] & mask, b = ANSI_OF_PC[bg] & mask;
    if (reads(f, b)) return {f, b};
    // The text's own colour on black, then on white (yellow on black for the brown end screen).
    for (int other_bg : {0, 7}) {
        if (other_bg != f && reads(f, other_bg)) return {f, other_bg};
    }
    // The nearest pair that reads, by the distance of its colours from the VGA's.
    const auto distance = squared_distance;
    TerminalPair best{7, 0};  // white on black reads in any case
    long best_cost = -1;
    for (int cf = 0; cf < colours; ++cf) {
        for (int cb = 0; cb < colours; ++cb) {
            if (!reads(cf, cb)) continue;
            const long cost = distance(terminal_rgb(cf, mode), VGA_RGB[fg]) +
                              distance(terminal_rgb(cb, mode), VGA_RGB[bg]);
            if (best_cost < 0 || cost < best_cost) {
                best = {cf, cb};
                best_cost = cost;
            }
        }
    }
    return best;
}

bool is_warning_pair(int pc_fg, int pc_bg) {
    // Brightness is dropped: light red (12) counts as red (4), and light red on red is no warning.
    // These are PC numbers; red is 1 in the terminal's palette.
    const int fg = pc_fg & 7, bg = pc_bg & 7;
    constexpr int RED = 4;
    return (fg == RED || bg == RED) && fg != bg;
}

}  // namespace terminal
