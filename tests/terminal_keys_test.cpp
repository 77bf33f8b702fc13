// The terminal's keys as BIOS key codes. Kept apart: ncurses names its keys with macros.
#include <gtest/gtest.h>
#include <ncurses.h>

#include "host/terminal_view.h"

namespace {

TEST(TerminalKeys, BecomeBiosKeyCodes) {
    struct Case {
        int curses;
        std::uint16_t bios;
    } cases[] = {
        {KEY_UP, 0x4800},   {KEY_DOWN, 0x5000}, {'\r', 0x1C0D},  {KEY_ENTER, 0x1C0D},
        {27, 0x011B},       {' ', 0x3920},      {'\n', 0x240A},  {'a', 0x1E61},
        {'A', 0x1E41},      {'z', 0x2C7A},      {'1', 0x0231},   {'0', 0x0B30},
        {KEY_F(1), 0x3B00}, {'\t', 0x0F09},     {KEY_RESIZE, 0},
    };
    for (auto c : cases) EXPECT_EQ(host::bios_key_code(c.curses), c.bios) << c.curses;
}

}  // namespace
