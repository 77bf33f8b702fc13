// SPDX-License-Identifier: MIT
// Outside text and paths as a person reads them.
#include "io/shown_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "io/files.h"

namespace {

TEST(ShownText, OutsideTextIsShownWithoutItsControlBytes) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"RUVIZ VUDOVO 710", "RUVIZ VUDOVO 710"},
        {"MFG:\x01\x02\xff\xfeg \x1b[2J arbage", "MFG:\\x01\\x02\\xFF\\xFEg \\x1B[2J arbage"},
        {"two\nlines\r", "two\\x0Alines\\x0D"},
        {"a\\b \"q\" \x7f", "a\\x5Cb \"q\" \\x7F"},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
        {"", ""},
    };
    // Every byte above 7F as \xHH in every locale: the same message in each, and nothing a
    // terminal of another character set would take as a control (C2 9B is CSI; E2 80 AE a
    // right-to-left override).
    const struct {
        const char* text;
        const char* shown;
    } beyond_ascii[] = {
        {"Caf\xc3\xa9", "Caf\\xC3\\xA9"},
        {"x\xc3", "x\\xC3"},
        {"\xc2\x9b"
         "2J",
         "\\xC2\\x9B"
         "2J"},
        {"a\xe2\x80\xaegpj.exe", "a\\xE2\\x80\\xAEgpj.exe"},
        {"\xe6\x97\xa5", "\\xE6\\x97\\xA5"},
    };
    for (const char* locale : {"C.UTF-8", "C"}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr);
        for (const auto& c : cases) EXPECT_EQ(io::shown_text(c.text), c.shown) << c.text;
        for (const auto& c : beyond_ascii)
            EXPECT_EQ(io::shown_text(c.text), c.shown) << locale << ": " << c.text;
    }
    ::setenv("HOME", "/home/tech", 1);
    EXPECT_EQ(io::shown_path("/home/tech/it's"), "'/home/tech/it's'") << "whole, never as ~";
}

TEST(ShownText, TheHomeDirectoryIsATilde) {
    ::setenv("HOME", "/home/tech", 1);
    EXPECT_EQ(io::with_home_as_tilde("/home/tech/.local/state/v/eeprom.bin"),
              "~/.local/state/v/eeprom.bin");
    EXPECT_EQ(io::with_home_as_tilde("/home/technician/x"), "/home/technician/x");
    EXPECT_EQ(io::with_home_as_tilde("/home/tech"), "~");
}

// What other processes hand the program: a process name any user may choose, a umask line.
TEST(OutsideText, AProcessNameIsItsFirstLineAsText) {
    struct Case {
        std::string comm, shown;
    } cases[] = {
        {"vudovo-service\n", "vudovo-service"},
        {"\x1b]0;PWNED\x07\x1b[2J\n", "\\x1B]0;PWNED\\x07\\x1B[2J"},
        {"two\nlines\n", "two"},
        {std::string(100, 'a'), std::string(64, 'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(io::shown_command(c.comm), c.shown) << c.comm;
}

TEST(OutsideText, TheUmaskIsTheStatusFilesUmaskLine) {
    EXPECT_EQ(io::umask_in_status("Name:\tx\nUmask:\t0022\nState:\tR\n"), 022u);
    EXPECT_EQ(io::umask_in_status("Umask:\t7777\n"), 0777u) << "only permission bits";
    EXPECT_EQ(io::umask_in_status("Name:\tUmask: 0000\n"), std::nullopt) << "a line's start only";
    EXPECT_EQ(io::umask_in_status(""), std::nullopt);
}

}  // namespace
