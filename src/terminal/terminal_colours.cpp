#include "terminal/terminal_colours.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

constexpr std::uint32_t XTERM_BASE16[16] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
constexpr int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};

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
        return static_cast<std::uint32_t>(CUBE_LEVELS[i / 36] << 16 |
                                          CUBE_LEVELS[(i / 6) % 6] << 8 | CUBE_LEVELS[i % 6]);
    }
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
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace host
