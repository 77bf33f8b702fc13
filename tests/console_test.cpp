// SPDX-License-Identifier: MIT
// Centred texts, keyboard waits, the list menu and the value selector on the virtual PC.
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "virtual_pc.h"

namespace {

using namespace test;
using vudovo::BLANK_LINE;

// The start column is 40 less half the length, rounded down: 8 characters give 36. The text with
// the percent sign must come out unchanged, which it would not if it were used as a format string.
TEST(Centring, TextsStartAtFortyLessHalfTheirLength) {
    struct Case {
        const char* text;
        int column;
    } cases[] = {
        {"Esc:Quit", 36},
        {BLANK_LINE, 1},
        {"Esc:Previous                  Enter:OK", 21},
        {"Esc:Quit  Up/Down arrows:Select  Enter:OK", 20},
        {"100% literal", 34},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        pc.run([&] { vudovo::print_centered(c.text, 21); });
        EXPECT_EQ(pc.text(c.column, 21, static_cast<int>(std::strlen(c.text))), c.text);
        // The cell to the left has to be blank, or the text could begin earlier than expected. A
        // text at column 1 has no such cell.
        if (c.column > 1) {
            EXPECT_EQ(pc.cell(c.column - 1, 21).ch, ' ');
        }
    }
}

// The lengths are added before halving: 22 + 16 = 38, so the pair starts at 40 - 19 = 21 and the
// second part follows the first without a gap.
TEST(Centring, PairIsCentredAsOneText) {
    VirtualPc pc;
    pc.run([] { vudovo::print_pair_centered("Printer model name is ", "Revur VUDOVO 710", 11); });
    EXPECT_EQ(pc.find("Printer model name is Revur VUDOVO 710", 11), 21);
}

// With 22 + 60 = 82 characters the computed column is 40 - 41 = -1. The screen ignores that
// position, so the text begins wherever the cursor was, here at column 5 of row 3, and not in the
// requested row 11.
TEST(Centring, PairTooLongForTheRowFollowsTheCursor) {
    VirtualPc pc;
    std::string long_name(60, 'N');
    pc.run([&] {
        platform::console_goto(5, 3);
        vudovo::print_pair_centered("Printer model name is ", long_name.c_str(), 11);
    });
    EXPECT_EQ(pc.find("Printer model name is N", 3), 5) << "a column below 1 is ignored";
}

TEST(Centring, DirectWriteUsesTheNoticeColours) {
    VirtualPc pc;
    pc.run([] {
        // The notice colours must be set before the direct write, which uses the direct colours in
        // force when it runs.
        vudovo::set_notice_red_on_white();
        vudovo::put_centered(" Checking a model name now. ", 5);
    });
    EXPECT_EQ(pc.find(" Checking a model name now. ", 5), 26);
    EXPECT_EQ(pc.cell(27, 5).fg, 4);
    EXPECT_EQ(pc.cell(27, 5).bg, 15);
}

// The column follows from the longest of the first count texts, wherever it stands in the list.
TEST(Centring, MenuColumnCentresTheWidestEntry) {
    const char* boot[] = {"Perform (Boot this PROGRAM)", "No  (Re-select model name)",
                          "Get (Check this model name)"};
    const char* model[] = {"Revur VUDOVO 710"};
    EXPECT_EQ(vudovo::menu_column(boot, 3), 27);
    EXPECT_EQ(vudovo::menu_column(model, 1), 32);
    // With a count of 1 just "ab" is measured, giving 40 - 1 = 39. Had the second text been read,
    // its 6 characters would have given 37.
    const char* shorter_first[] = {"ab", "abcdef"};
    EXPECT_EQ(vudovo::menu_column(shorter_first, 1), 39) << "only the first count texts count";
}

// If the early Esc were not flushed, the wait would end on it at once and leave the four later
// keys unread. An exhausted script together with a normal return therefore proves both the flush
// and the skipping of other keys.
TEST(Keyboard, WaitForEscSwallowsOtherKeysAndDropsTypeAhead) {
    VirtualPc pc;
    pc.keys.type_at(0, ESC);  // typed before the wait: flushed
    pc.type({ENTER, UP, KEY_A, ESC});
    auto o = pc.run([] { vudovo::wait_for_esc(); });
    EXPECT_EQ(o.ending, Ending::Returned);
    EXPECT_TRUE(pc.keys.exhausted()) << "Enter, Up and A were read and dropped before Esc";
}

// Zero is a valid key code and must not be taken for "no key yet". The variable starts at 1 so
// that a zero can only have come from get_key.
TEST(Keyboard, GetKeyReturnsAKeyOfValueZero) {
    VirtualPc pc;
    pc.type({0x0000});
    vudovo::KeyCode k = 1;
    pc.run([&] { k = vudovo::get_key(); });
    EXPECT_EQ(k, 0);
}

// This is the rule that the screen tests build on: a script that runs out does not hang the test
// but stops the program at the wait, with the screen as it was.
TEST(Keyboard, ScriptRunningOutWhileWaitingEndsTheRun) {
    VirtualPc pc;
    EXPECT_EQ(pc.run([] { vudovo::get_key(); }).ending, Ending::WaitingForKey);
}

// run_menu over a list of four texts, by keys: the result and the entry highlighted at the end.
TEST(RunMenu, KeysMoveTheHighlightAndLeave) {
    const char* list[] = {"Alpha", "Beta", "Gamma", "Delta"};
    struct Case {
        std::vector<std::uint16_t> keys;
        int count;
        int result;
    } cases[] = {
        {{ENTER}, 3, 0},
        {{DOWN, DOWN, DOWN, ENTER}, 3, 0},  // Down on the last entry wraps to the first
        {{UP, ENTER}, 3, 2},                // Up on the first goes to the last
        {{SPACE, ENTER}, 3, 1},             // space moves as Down does
        {{DOWN, ESC}, 3, vudovo::KEY_ESC},
        {{DOWN, CTRL_J}, 3, vudovo::KEY_CTRL_J},
        {{KEY_A, DOWN, ENTER}, 3, 1},  // other keys do nothing
        {{DOWN, UP, ENTER}, 1, 0},     // one entry: nothing moves
        {{UP, UP, ENTER}, 4, 2},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        for (auto k : c.keys) pc.keys.type(k);
        // No case expects -1, so a run that stops before run_menu returns cannot pass by accident.
        int result = -1;
        pc.run([&] { result = vudovo::run_menu(30, 10, list, c.count, 7, 0); });
        EXPECT_EQ(result, c.result);
        // The list holds four texts, but with a count of 3 the row after the third entry, 10 + 3 =
        // 13, has to stay blank.
        if (c.count == 3) {
            EXPECT_EQ(pc.text(30, 13, 5), "     ") << "the fourth text is not drawn";
        }
    }
}

// The script has no Enter, so the run stops inside the menu with the highlight still drawn.
// Colours are given as ANSI numbers: 6 on 4 shows as bright cyan 11 on blue 1.
TEST(RunMenu, HighlightIsReverseVideoAndTheOthersPlain) {
    VirtualPc pc;
    const char* list[] = {"Alpha", "Beta", "Gamma"};
    pc.type({DOWN});
    pc.run([&] { vudovo::run_menu(30, 10, list, 3, 6, 4); });
    // Waiting for the next key: Beta highlighted, Alpha and Gamma plain cyan on blue.
    EXPECT_EQ(pc.cell(30, 10).fg, 11);
    EXPECT_EQ(pc.cell(30, 10).bg, 1);
    EXPECT_EQ(pc.cell(30, 11).bg, 3) << "reverse: the text colour becomes the background";
    EXPECT_EQ(pc.cell(30, 12).bg, 1);
    EXPECT_EQ(pc.text(30, 11, 4), "Beta");
}

// The first two arguments are the bounds, then come column, row and start value. From 34, Up has
// no effect at the upper bound and Down gives 33; from -34, Down stays at -34.
TEST(SelectValue, StepsBetweenBoundsWithoutWrapping) {
    struct Case {
        int start;
        std::vector<std::uint16_t> keys;
        int result;
        std::string shown;
    } cases[] = {
        {34, {UP, DOWN, ENTER}, 33, " 33"},         {-34, {DOWN, ENTER}, -34, "-34"},
        {-34, {DOWN, ESC}, vudovo::KEY_ESC, "-34"}, {0, {ENTER}, 0, "  0"},
        {0, {UP, UP, KEY_A, ENTER}, 2, "  2"},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        for (auto k : c.keys) pc.keys.type(k);
        int result = 0;
        pc.run([&] { result = vudovo::select_value(-34, 34, 38, 11, c.start); });
        EXPECT_EQ(result, c.result);
        // The value is drawn right-aligned in three characters, enough for "-34", so a shorter
        // number also covers all that the previous one left. After Esc the last value stays on the
        // screen.
        EXPECT_EQ(pc.text(38, 11, 3), c.shown);
    }
}

}  // namespace
