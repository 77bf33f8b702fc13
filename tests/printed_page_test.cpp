// SPDX-License-Identifier: MIT
// The printed page itself: the test patterns' dots where their geometry says, the Bi-D shift of
// a return pass, sheets ejected past the bottom and at the session's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "commands/frames.h"
#include "patterns/patterns.h"
#include "printer/page.h"
#include "service/service.h"
#include "virtual_pc.h"

namespace {

using namespace test;
// The printed page: dots where the geometry says.
struct PrintedPage {
    VirtualPc pc;
    explicit PrintedPage(void (*pattern)()) {
        pc.run([&] {
            pattern();
            vudovo::send_byte(0x0C);
        });
    }
    const printer::Sheet& sheet() { return *pc.printer.pages().last_page(); }
    // Rows with ink of `ink` at dot column x, as [first, last] runs.
    std::vector<std::pair<int, int>> runs_at(int x, std::uint8_t ink) {
        std::vector<std::pair<int, int>> runs;
        for (int y = 0; y < printer::PAGE_HEIGHT; ++y) {
            if (!(sheet().at(x, y) & ink)) continue;
            if (!runs.empty() && runs.back().second == y - 1) {
                runs.back().second = y;
            } else {
                runs.push_back({y, y});
            }
        }
        return runs;
    }
};

TEST(PrintedPage, HorizontalAlignmentMarksAreStrokesOfSixtyRows) {
    PrintedPage page(vudovo::print_horizontal_alignment);
    struct Group {
        int byte;
        std::uint8_t ink;
    } groups[] = {{0, printer::CYAN}, {120, printer::MAGENTA}, {240, printer::YELLOW}};
    for (auto g : groups) {
        for (int mark : {0, 5, 9}) {
            int x = printer::LEFT_MARGIN + g.byte * 8 + mark * 48 + 47;
            auto runs = page.runs_at(x, g.ink);
            ASSERT_EQ(runs.size(), 1u) << g.byte << " mark " << mark;
            EXPECT_EQ(runs[0].second - runs[0].first + 1, 60);
            EXPECT_TRUE(
                page.runs_at(x - 1, printer::CYAN | printer::MAGENTA | printer::YELLOW).empty())
                << "one dot wide";
        }
    }
}

TEST(PrintedPage, BetaColoursQuartersCarryCyanMagentaYellowBlack) {
    PrintedPage page(vudovo::print_beta_colours);
    int x0 = printer::LEFT_MARGIN + 360;
    auto runs = page.runs_at(x0, printer::CYAN);
    ASSERT_FALSE(runs.empty());
    int y = runs[0].first + 30;
    const std::uint8_t expected[] = {printer::CYAN, printer::MAGENTA, printer::YELLOW,
                                     printer::BLACK};
    for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(page.sheet().at(printer::LEFT_MARGIN + q * 720 + 360, y), expected[q]) << q;
    }
}

TEST(PrintedPage, BidirectionalPrintsShiftTheReturnPassByTheValueLessTheHeadsError) {
    struct Case {
        int head_error;
        int value;
        int shift;  // of the return pass, in dots
    } cases[] = {
        {0, 3, 3},
        {printer::VirtualPrinter::MECHANICAL_BIDI_ERROR, 2, 0},   // this head, set right
        {printer::VirtualPrinter::MECHANICAL_BIDI_ERROR, 0, -2},  // the factory value
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        pc.printer.set_mechanical_bidi_error(c.head_error);
        pc.run([&] {
            vudovo::bid_write(0, c.value);
            vudovo::print_bidi_check(c.value);
            vudovo::send_byte(0x0C);
        });
        const printer::Sheet& s = *pc.printer.pages().last_page();
        int x = printer::LEFT_MARGIN + 47;
        std::vector<int> band_rows;
        // Below the caption line.
        for (int y = printer::TOP_MARGIN + printer::DEFAULT_LINE_SPACING; y < printer::PAGE_HEIGHT;
             ++y) {
            if (s.at(x, y)) band_rows.push_back(y);
        }
        ASSERT_FALSE(band_rows.empty());
        int first = band_rows.front();  // the first marked row of band 0, phase 2
        EXPECT_EQ(s.at(x, first), printer::BLACK) << "forward pass in place";
        EXPECT_EQ(s.at(x + c.shift, first + 58), printer::BLACK) << "return pass, " << c.value;
        if (c.shift != 0) {
            EXPECT_EQ(s.at(x, first + 58), 0) << c.value;
        }
        EXPECT_EQ(s.at(x, first + 116), printer::BLACK) << "the third band is a forward pass";
    }
}

TEST(PrintedPage, TheStoredBiDValueShowsInTheFirstCheckPage) {
    // 12h from power-on, with no Bi-D write before the page: -2 and +2 print differently, and
    // -2 prints as it does after the Bi-D screen has written -2.
    auto first_check_page = [](int stored, bool written_first) {
        VirtualPc pc;
        pc.printer.eeprom().write(0x12, static_cast<std::uint8_t>(stored));
        pc.run([&] {
            if (written_first) vudovo::bid_write(0, stored);
            vudovo::print_check_pattern_page();
        });
        const printer::Sheet& s = *pc.printer.pages().last_page();
        std::vector<std::uint8_t> dots;  // the packed rows, as the PNG gets them
        for (int y = 0; y < printer::PAGE_HEIGHT; ++y)
            dots.insert(dots.end(), s.row(y), s.row(y) + s.row_bytes());
        return dots;
    };
    const auto minus_two = first_check_page(-2, false);
    EXPECT_NE(minus_two, first_check_page(2, false));
    EXPECT_EQ(minus_two, first_check_page(-2, true));
}

TEST(Paper, PrintingPastTheBottomGoesOnOnTheNextSheetAndNothingIsLost) {
    // Two head angular prints (each ends with line feeds and no form feed), then a check page.
    VirtualPc pc;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vudovo-paper-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    pc.printer.pages().set_pages_directory(dir.string());
    pc.type({ENTER, ENTER, ENTER, ENTER, ESC});  // print, print again, leave
    pc.run([] { vudovo::head_angular_adjustment(); });
    pc.run([] { vudovo::print_check_pattern_page(); });
    EXPECT_EQ(pc.printer.pages().dots_off_sheet(), 0u) << "every dot is on some sheet";
    EXPECT_GE(pc.printer.pages_written().size(), 2u) << "the first sheet ran out and came out";
    EXPECT_TRUE(pc.printer.pages().sheet().blank()) << "the check page's form feed ejected it";
    // The check page's items 11 and 12 are on its last sheet: the head ID bar in four inks.
    const printer::Sheet& last = *pc.printer.pages().last_page();
    bool head_id_bar = false;
    for (int y = 0; y < printer::PAGE_HEIGHT && !head_id_bar; y += 4) {
        for (int x = 0; x + 390 < printer::PAGE_WIDTH && !head_id_bar; ++x) {
            head_id_bar = last.at(x, y) == printer::BLACK && last.at(x + 130, y) == printer::CYAN &&
                          last.at(x + 260, y) == printer::MAGENTA &&
                          last.at(x + 390, y) == printer::YELLOW;
        }
    }
    EXPECT_TRUE(head_id_bar);
    fs::remove_all(dir);
}

TEST(Paper, ASheetWithInkComesOutWhenTheSessionEndsAndABlankOneNever) {
    VirtualPc pc;
    std::vector<std::string> ejected;
    auto hold = pc.printer.on_page(
        [&](const std::string&, const std::string&) { ejected.push_back("sheet"); });
    pc.printer.pages().set_pages_directory(::testing::TempDir());
    pc.printer.finish();
    EXPECT_TRUE(ejected.empty()) << "a blank sheet is never written";
    pc.type({ENTER, ENTER, ESC});
    pc.run([] { vudovo::head_angular_adjustment(); });
    EXPECT_TRUE(ejected.empty()) << "no form feed: the sheet is still in the printer";
    pc.printer.finish();
    ASSERT_EQ(pc.printer.pages_written().size(), 1u);
    std::filesystem::remove(pc.printer.pages_written()[0]);
}

TEST(PrintedPage, TheNozzleCheckStandsUnderItsInksWordsOfTheCaption) {
    VirtualPc pc;
    pc.run([] {
        vudovo::print_nozzle_test_pattern();
        vudovo::send_byte(0x0C);
    });
    const printer::Sheet& s = *pc.printer.pages().last_page();
    const std::string caption = "3 NOZZLE TEST PATTERN    BLACK  CYAN  MAGENTA  YELLOW";
    struct Word {
        const char* word;
        std::uint8_t ink;
    } words[] = {{"BLACK", printer::BLACK},
                 {"CYAN", printer::CYAN},
                 {"MAGENTA", printer::MAGENTA},
                 {"YELLOW", printer::YELLOW}};
    // The rows of the nozzle groups: where the colour inks are (the caption is black text).
    int top = printer::PAGE_HEIGHT, bottom = 0;
    for (int y = 0; y < printer::PAGE_HEIGHT; ++y)
        for (int x = 0; x < printer::PAGE_WIDTH; ++x)
            if (s.at(x, y) == printer::CYAN) top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_LT(top, bottom);
    for (const auto& w : words) {
        const int column = static_cast<int>(caption.find(w.word));
        const int left = printer::LEFT_MARGIN + column * printer::CHARACTER_PITCH;
        const int right = left + static_cast<int>(std::strlen(w.word)) * printer::CHARACTER_PITCH;
        int inside = 0, outside = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = printer::LEFT_MARGIN; x < printer::PAGE_WIDTH; ++x) {
                if (s.at(x, y) != w.ink) continue;
                (x >= left && x < right) ? ++inside : ++outside;
            }
        }
        EXPECT_GT(inside, 0) << w.word;
        EXPECT_EQ(outside, 0) << w.word << " dots outside its word";
    }
}

}  // namespace
