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
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (const auto& c : cases) EXPECT_EQ(io::shown_text(c.text), c.shown) << c.text;
    // In UTF-8 a character is kept whole; a lone or cut sequence and a C1 control are escaped.
    EXPECT_EQ(io::shown_text("Caf\xc3\xa9"), "Caf\xc3\xa9");
    EXPECT_EQ(io::shown_text("x\xc3"), "x\\xC3");
    EXPECT_EQ(io::shown_text("\xc2\x9b"
                             "2J"),
              "\\xC2\\x9B"
              "2J");
    // Bidirectional overrides and isolates would reorder what follows them: their bytes are
    // escaped; other characters of any width are kept.
    const struct {
        const char* text;
        const char* shown;
    } marks[] = {
        {"a\xe2\x80\xaegpj.exe", "a\\xE2\\x80\\xAEgpj.exe"},  // U+202E RIGHT-TO-LEFT OVERRIDE
        {"\xe2\x80\xaax", "\\xE2\\x80\\xAAx"},                // U+202A
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"},  // U+2066, U+2069
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},          // wide characters kept
    };
    for (const auto& m : marks) EXPECT_EQ(io::shown_text(m.text), m.shown) << m.text;
    // Where the locale's set has no such character, its bytes are escaped.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(io::shown_text("Caf\xc3\xa9"), "Caf\\xC3\\xA9");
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
