// SPDX-License-Identifier: MIT
// The status line fitted by display columns: paths shortened inside themselves, notices cut
// only between words, bytes a locale cannot show as '?'.
#include "terminal/status_line.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using terminal::StatusLine;

const terminal::StatusLine VIRTUAL = {"LPT1: virtual printer",
                                      {{"EEPROM", "~/.local/state/vudovo-service/eeprom.bin"},
                                       {"pages", "~/.local/state/vudovo-service/pages"}}};

struct Utf8 {
    Utf8() { EXPECT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
    ~Utf8() { std::setlocale(LC_CTYPE, "C"); }
};

TEST(StatusLine, PathsAreShortenedInsideThemselvesToFitTheWidth) {
    Utf8 locale;
    struct Case {
        int width;
        std::string page;
        std::wstring fitted;
    } cases[] = {
        {120, "",
         L"LPT1: virtual printer  EEPROM ~/.local/state/vudovo-service/eeprom.bin  pages "
         L"~/.local/state/vudovo-service/pages"},
        {100, "",
         L"LPT1: virtual printer  EEPROM ~/.../vudovo-service/eeprom.bin  pages "
         L"~/.../vudovo-service/pages"},
        {79, "", L"LPT1: virtual printer  EEPROM ~/.../eeprom.bin  pages ~/.../pages"},
        {90, "last page page-0001.png",
         L"LPT1: virtual printer  EEPROM ~/.../eeprom.bin  pages ~/.../pages  last page "
         L"page-0001.png"},
        {79, "last page page-0001.png",
         L"LPT1: virtual printer  EEPROM ~/.../eeprom.bin  last page page-0001.png"},
        {60, "last page page-0001.png", L"LPT1: virtual printer  last page page-0001.png"},
        {30, "", L"LPT1: virtual printer"},
        {12, "", L"LPT1: vir..."},
        {3, "", L"LPT"},
        {0, "", L""},
    };
    for (const auto& c : cases) {
        const std::wstring f = terminal::fit_status(VIRTUAL, c.page, c.width);
        EXPECT_EQ(f, c.fitted) << c.width;
        EXPECT_LE(terminal::columns_of(f), std::max(c.width, 0)) << c.width;
    }
    // The pages folder never reads as the EEPROM's: each path keeps its own last component.
    const std::wstring f = terminal::fit_status(VIRTUAL, "", 79);
    EXPECT_NE(f.find(L"EEPROM ~/.../eeprom.bin"), std::wstring::npos);
    EXPECT_NE(f.find(L"pages ~/"), std::wstring::npos);
}

TEST(StatusLine, WideCharactersAndBytesALocaleCannotShow) {
    {
        Utf8 locale;
        // Display columns, not bytes: "é" is one column, a CJK character two, never cut inside.
        const terminal::StatusLine line = {
            "LPT1", {{"pages", "/srv/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac"}}};
        EXPECT_EQ(terminal::fit_status(line, "", 80), L"LPT1  pages /srv/caf\u00e9/\u65e5\u672c");
        EXPECT_EQ(terminal::columns_of(L"/srv/caf\u00e9/\u65e5\u672c"), 14);
        const std::wstring cut =
            terminal::fit_status({"\xe6\x97\xa5\xe6\x9c\xac\xe6\x97\xa5", {}}, "", 5);
        EXPECT_LE(terminal::columns_of(cut), 5);
        EXPECT_EQ(cut, L"\u65e5...");
        // Paths shortened by their columns: a wide character counts two, at every width.
        const terminal::StatusLine wide = {
            "LPT1",
            {{"EEPROM",
              "/\xe6\x97\xa5/\xe6\x97\xa5\xe6\x9c\xac\xe6\x97\xa5\xe6\x9c\xac/\xe6\x9c\xac/"
              "eeprom.bin"},
             {"pages", "/\xe6\x97\xa5\xe6\x9c\xac/\xe6\x97\xa5\xe6\x9c\xac\xe6\x97\xa5/pages"}}};
        // Wider lines shorten the paths by their components, never by a blind cut at the end:
        // every width the whole line takes, and more columns never show less.
        const std::wstring whole = terminal::fit_status(wide, "last page page-0001.png", 200);
        int last = 0;
        for (int w = 4; w <= 120; ++w) {
            const std::wstring f = terminal::fit_status(wide, "last page page-0001.png", w);
            const int columns = terminal::columns_of(f);
            EXPECT_LE(columns, w) << w;
            EXPECT_GE(columns, last) << w;
            last = columns;
            if (w >= 40) {
                EXPECT_FALSE(f.size() >= 3 && f.compare(f.size() - 3, 3, L"...") == 0)
                    << w << ": cut at its end";
                EXPECT_NE(f.find(L"last page page-0001.png"), std::wstring::npos) << w;
            }
            if (w >= terminal::columns_of(whole)) {
                EXPECT_EQ(f, whole) << w;
            }
        }
        // A cut UTF-8 sequence and control bytes are '?'.
        EXPECT_EQ(terminal::displayable("x\xc3 y\x1b[2J"), L"x? y?[2J");
    }
    // In the C locale a character it cannot show is one '?', however many bytes it has; a byte
    // that is no character's is one too.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(terminal::displayable("caf\xc3\xa9"), L"caf?");
    EXPECT_EQ(terminal::displayable("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"), L"???");
    EXPECT_EQ(terminal::displayable("\xf0\x9f\x96\xa8 x\xff\xc3"), L"? x??");
}

TEST(StatusLine, ANoticeIsCutOnlyBetweenWords) {
    Utf8 locale;
    const std::string stop =
        "Stopping once a record of EEPROM writes (20 written so far) is complete (again to stop "
        "at once)";
    struct Case {
        int width;
        std::wstring fitted;
    } cases[] = {
        {120,
         L"Stopping once a record of EEPROM writes (20 written so far) is complete (again to "
         L"stop at once)"},
        {79, L"Stopping once a record of EEPROM writes (20 written so far) is complete..."},
        {40, L"Stopping once a record of EEPROM..."},
        {5, L"St..."},
    };
    for (const auto& c : cases) {
        const std::wstring f = terminal::fit_notice(stop, c.width);
        EXPECT_EQ(f, c.fitted) << c.width;
        EXPECT_LE(terminal::columns_of(f), c.width) << c.width;
    }
}

// A notice with shorter forms of itself: the longest that fits, never a count cut, never a
// word cut in the middle.
TEST(StatusLine, ANoticeIsFittedByItsMeaning) {
    const io::Notice busy = {
        "LPT1: printer busy for 12 s, not taking bytes; 13 bytes lost to the BIOS time-out",
        "LPT1: printer busy for 12 s, not taking bytes; 13 bytes lost",
        "printer busy 12 s; 13 bytes lost"};
    struct Case {
        int width;
        const wchar_t* shown;
    } cases[] = {
        {90, L"LPT1: printer busy for 12 s, not taking bytes; 13 bytes lost to the BIOS time-out"},
        {70, L"LPT1: printer busy for 12 s, not taking bytes; 13 bytes lost"},
        {40, L"printer busy 12 s; 13 bytes lost"},
        {25, L"printer busy 12 s; 13..."},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal::fit_notice(busy, c.width), c.shown) << c.width;
    // Blanks before the first word take their columns too.
    for (int width = 3; width < 12; ++width) {
        const std::wstring f = terminal::fit_notice("   padded notice text", width);
        EXPECT_LE(terminal::columns_of(f), width)
            << width << ": " << std::string(f.begin(), f.end());
    }
    // A long path of many components is fitted whole in one go.
    std::string deep = "/srv";
    for (int i = 0; i < 2000; ++i) deep += "/d" + std::to_string(i);
    const std::wstring line = terminal::fit_status({"LPT1", {{"pages", deep}}}, "", 79);
    EXPECT_EQ(line,
              L"LPT1  pages /.../d1990/d1991/d1992/d1993/d1994/d1995/d1996/d1997/d1998/d1999");
}

}  // namespace

namespace {

// The too-small message: the way out first, the wait the program is in, whole words only.
TEST(TooSmall, TheWayOutFirstThenTheWaitInWholeWords) {
    struct Case {
        int columns, rows;
        std::string wait;
        std::vector<std::string> lines;
    } cases[] = {
        {10, 3, "", {"Ctrl+C to", "leave.", "The"}},
        {40,
         4,
         "LPT1: printer off line for 14 s",
         {"Ctrl+C to leave; Esc ends the wait.", "LPT1: printer off line for 14 s",
          "The terminal is 40x4; vudovo-service", "needs 80x25 (80x26 with its status"}},
        {79,
         3,
         "",
         {"Ctrl+C to leave.",
          "The terminal is 79x3; vudovo-service needs 80x25 (80x26 with its status line).",
          "Make it larger. Printer work under way goes on."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal::too_small_lines(c.columns, c.rows, c.wait), c.lines)
            << c.columns << "x" << c.rows;
}

}  // namespace
