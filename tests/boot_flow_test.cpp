// SPDX-License-Identifier: MIT
// The boot process and the service menus, whole program runs on the virtual PC.
#include <gtest/gtest.h>

#include "app/app.h"
#include "virtual_pc.h"

namespace {

using namespace test;

// The two bytes of the initialise command, which the printer's interpreter reports as "init". The
// tests below look for it at the points where the program hands the printer back.
const std::string INIT = bytes({0x1B, 0x40});

// No key is typed, so the run stops at the first wait for one and the screen can be examined as
// the user would first see it. Columns and rows count from 1, and find gives the column where the
// text starts in that row, or 0 if it is absent.
TEST(Boot, FirstScreenIsBlueWithTheBannerAndTheModel) {
    VirtualPc pc;
    auto o = pc.run_program();
    EXPECT_EQ(o.ending, Ending::WaitingForKey);
    // Centred texts start at 40 less half their length: this banner has 71 characters, half of
    // that rounds down to 35, and 40 - 35 = 5.
    EXPECT_EQ(pc.find("<*><*><*>  RUVIZ Inkjet Printer Service Program boot process  <*><*><*>", 2),
              5);
    EXPECT_EQ(pc.cell(5, 2).fg, 15) << "banner in colour 7, bright";
    // Two opposite corners stand for the whole screen: the blue has to come from the clear, since
    // no text reaches either cell.
    EXPECT_EQ(pc.cell(1, 1).bg, 1);
    EXPECT_EQ(pc.cell(80, 25).bg, 1);
    EXPECT_EQ(pc.find("Please select the model name.", 6), 26);
    EXPECT_EQ(pc.cell(26, 6).fg, 14);
    EXPECT_EQ(pc.find("Revur VUDOVO 710", 10), 32);
    EXPECT_EQ(pc.cell(32, 10).bg, 3) << "the only entry is highlighted";
    EXPECT_EQ(pc.find("Esc:Quit  Up/Down arrows:Select  Enter:OK", 21), 20);
    EXPECT_EQ(pc.cell(20, 21).fg, 13);
    EXPECT_FALSE(pc.machine.screen().cursor_visible());
}

// The first Esc leaves the model menu and brings up the end screen. Enter and A must not end that
// screen, so this run stops still waiting, while the second run below adds the Esc that lets the
// program return.
TEST(Boot, EscOnTheFirstScreenEndsThroughTheEndScreen) {
    VirtualPc pc;
    pc.type({ESC, ENTER, KEY_A});
    auto o = pc.run_program();
    ASSERT_EQ(o.ending, Ending::WaitingForKey) << "the end screen ignores all but Esc";
    EXPECT_EQ(pc.find("This Service Program is completed.", 10), 23);
    EXPECT_EQ(pc.find("Esc:Quit", 21), 36);
    EXPECT_EQ(pc.cell(1, 1).bg, 6) << "background 3 (ANSI yellow) is brown in the PC palette";
    // The received bytes are the closing write of 00 to address 1D and nothing more. The
    // initialise command must not be there yet, because it follows the Esc that this script never
    // types.
    EXPECT_EQ(pc.received(), eeprom_write_frame(0x1D, 0x00)) << "written before the wait for Esc";

    // A second machine is used because the first has already run to its end, and its received
    // bytes and screen would mix with those of this run.
    VirtualPc done;
    done.type({ESC, ESC});
    o = done.run_program();
    EXPECT_EQ(o.ending, Ending::Returned);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(done.received(), eeprom_write_frame(0x1D, 0x00) + INIT);
    // Asking for one forward path filters the bytes by the way they reached the printer. The
    // initialise command goes by the stream path, and the EEPROM frame, seen in the unfiltered
    // bytes above, does not.
    EXPECT_EQ(done.received(machine::ForwardPath::Stream), INIT);
    EXPECT_TRUE(done.machine.screen().cursor_visible());
    EXPECT_EQ(done.cell(1, 1).bg, 0) << "cleared in the reset colours";
}

// The screen the program waits on after a key script, by a text that only it shows.
TEST(Boot, ScreenTransitions) {
    // Each case runs on its own machine, so no highlight, EEPROM content or screen carries over
    // from one case to the next.
    struct Case {
        const char* name;
        // Traced for the keys Enter, Ctrl+J, Down, Enter: Enter takes the model, Ctrl+J passes the
        // destination menu without a choice, Down moves from Perform to No, and Enter takes No,
        // which leads back to the model selection.
        std::vector<std::uint16_t> keys;
        const char* text;
        int row;
    } cases[] = {
        {"model -> destination", {ENTER}, "Select the destination.", 8},
        {"destination Esc -> model selection", {ENTER, ESC}, "Please select the model name.", 6},
        {"destination Ctrl+J -> boot menu",
         {ENTER, CTRL_J},
         "Do you start the Service Program?",
         8},
        {"model Ctrl+J redraws", {CTRL_J}, "Please select the model name.", 6},
        {"boot menu Ctrl+J redraws",
         {ENTER, CTRL_J, DOWN, CTRL_J},
         "Perform (Boot this PROGRAM)",
         10},
        {"No -> model selection", {ENTER, CTRL_J, DOWN, ENTER}, "Please select the model name.", 6},
        {"No, Esc -> end screen",
         {ENTER, CTRL_J, DOWN, ENTER, ESC},
         "This Service Program is completed.",
         10},
        {"No, reselect -> boot menu again",
         {ENTER, CTRL_J, DOWN, ENTER, ENTER, CTRL_J},
         "Do you start the Service Program?",
         8},
        {"boot Esc -> end screen", {ENTER, CTRL_J, ESC}, "This Service Program is completed.", 10},
        {"Perform -> service items", {ENTER, CTRL_J, ENTER}, "<><> SERVICE ITEMS <><>", 7},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        for (auto k : c.keys) pc.keys.type(k);
        auto o = pc.run_program();
        // Ending while waiting for a key proves that the program used up the script and neither
        // returned nor exited on the way. Without this check a text left over from an earlier
        // screen could pass.
        EXPECT_EQ(o.ending, Ending::WaitingForKey) << c.name;
        EXPECT_NE(pc.find(c.text, c.row), 0) << c.name << "\n" << pc.screen();
    }
}

// Two Downs put the highlight on the third entry, row 12, before Ctrl+J redraws the menu. Row 10
// must then be highlighted and row 12 plain, which shows that the redraw forgets the old position.
TEST(Boot, BootMenuLayoutAndHighlightStartsOnTheFirstEntry) {
    VirtualPc pc;
    pc.type({ENTER, CTRL_J, DOWN, DOWN, CTRL_J});
    pc.run_program();
    EXPECT_EQ(pc.find("Do you start the Service Program?", 8), 24);
    // All three entries share one column, set by the widest: 27 characters give 40 - 13 = 27. The
    // second entry is one character shorter and still starts there, so entries are not centred one
    // by one.
    EXPECT_EQ(pc.find("Perform (Boot this PROGRAM)", 10), 27);
    EXPECT_EQ(pc.find("No  (Re-select model name)", 11), 27);
    EXPECT_EQ(pc.find("Get (Check this model name)", 12), 27);
    EXPECT_EQ(pc.cell(27, 10).bg, 3) << "after Ctrl+J the highlight is back on entry 0";
    EXPECT_EQ(pc.cell(27, 12).bg, 1);
}

// The script enters the service menus, leaves them with Esc and ends the end screen with a second
// Esc. Leaving the menus sends the first initialise, then come the closing EEPROM write and the
// final initialise. A run that never enters the menus sends just the last two.
TEST(Boot, LeavingTheServiceMenusSendsInitialiseTwice) {
    VirtualPc pc;
    pc.type({ENTER, CTRL_J, ENTER, ESC, ESC});
    auto o = pc.run_program();
    EXPECT_EQ(o.ending, Ending::Returned);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(pc.received(), INIT + eeprom_write_frame(0x1D, 0x00) + INIT);
}

// The name shown comes from the DES field of the printer's identification text, not from the model
// chosen in the menu, so the second name differs from the menu entry on purpose.
TEST(Boot, ModelCheckShowsTheReportedName) {
    for (std::string name : {"Revur VUDOVO 710", "Other Model 9"}) {
        VirtualPc pc;
        pc.printer.set_identification_text("MFG:RUVIZ;MDL:X;DES:" + name + ";");
        // Down, Down, Enter picks the third boot menu entry, the model check. The Enter and Up
        // after it must leave the result screen standing, since its help line offers Esc alone.
        pc.type({ENTER, CTRL_J, DOWN, DOWN, ENTER, ENTER, UP});
        auto o = pc.run_program();
        ASSERT_EQ(o.ending, Ending::WaitingForKey);
        std::string line = "Printer model name is " + name;
        // The prefix has 22 characters. With the 16 of the first name the line has 38 and starts
        // at 40 - 19 = 21; with the 13 of the second it has 35, the half rounds down to 17, and it
        // starts at 23.
        EXPECT_EQ(pc.find(line, 11), 40 - static_cast<int>(line.size()) / 2);
        EXPECT_EQ(pc.cell(40, 11).fg, 11);
        EXPECT_EQ(pc.row(5), std::string(79, ' ') + " ") << "the notice is wiped";
        EXPECT_EQ(pc.find("Esc:Previous", 21), 34);
        // The identification request is all that the printer gets: the check neither reads nor
        // writes the EEPROM, and no initialise command goes with it.
        EXPECT_EQ(pc.received(),
                  bytes({0x1B, 0x01, 0x40, 0x54, 0x56, 0x58, 0x20, 0x49, 0x44, 0x0D, 0x0A}));
    }
}

// With a printer that does not answer, the program exits from within the check. The screen then
// keeps what was on it during the request, which is how a notice that is normally wiped can be
// examined.
TEST(Boot, ModelCheckNoticeIsShownWhileThePrinterIsAsked) {
    VirtualPc pc;
    pc.printer.set_answers_requests(false);
    pc.type({ENTER, CTRL_J, DOWN, DOWN, ENTER});
    auto o = pc.run_program();
    EXPECT_EQ(o.ending, Ending::Exited);
    EXPECT_EQ(pc.find(" Checking a model name now. ", 5), 26);
    // White background and red text are the colours of direct writes, so the notice does not take
    // the blue of the screen around it.
    EXPECT_EQ(pc.cell(26, 5).bg, 15);
    EXPECT_EQ(pc.cell(26, 5).fg, 4);
}

// Every service item starts at column 28, because the widest, of 24 characters, gives 40 - 12 =
// 28. The menu uses grey on black, so its highlight shows as background 7, where the boot menus
// show 3.
TEST(ServiceMenus, ServiceItemMenuLayoutAndWrap) {
    VirtualPc pc;
    pc.type({ENTER, CTRL_J, ENTER, DOWN, DOWN, DOWN});
    pc.run_program();
    EXPECT_EQ(pc.find("***********  Revur VUDOVO 710  SERVICE PROGRAM  Version 1.1  **********", 3),
              5);
    EXPECT_EQ(pc.cell(5, 3).fg, 11);
    // The trailing blank belongs to the heading and counts in the centring: 24 characters give 28,
    // where 23 would give 29.
    EXPECT_EQ(pc.find("<><> SERVICE ITEMS <><> ", 7), 28);
    EXPECT_EQ(pc.cell(28, 7).fg, 14);
    const char* items[] = {"<<  Adjustment  >>", "<<  Maintenance  >>", "<<  Reset Operation  >>",
                           "<<  Print A4 Pattern  >>"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pc.find(items[i], 9 + i), 28) << items[i];
    EXPECT_EQ(pc.cell(28, 12).bg, 7) << "three Downs highlight the fourth entry";
    EXPECT_EQ(pc.cell(1, 1).bg, 0);

    VirtualPc wrap;
    wrap.type({ENTER, CTRL_J, ENTER, DOWN, DOWN, DOWN, DOWN});
    wrap.run_program();
    EXPECT_EQ(wrap.cell(28, 9).bg, 7) << "a fourth Down goes back to the first entry";
    EXPECT_EQ(wrap.cell(28, 12).bg, 0);
}

// A sub menu's heading is not centred by itself but lines up with its entries. The 18 characters
// of the Adjustment heading would start at 31 alone; it stands at 28, the column of the widest
// entry with 25 characters.
TEST(ServiceMenus, SubMenusAndTheirColumns) {
    VirtualPc adj;
    adj.type({ENTER, CTRL_J, ENTER, ENTER});
    adj.run_program();
    EXPECT_EQ(adj.find("<<  Adjustment  >>", 7), 28);
    EXPECT_EQ(adj.find("Market Destination Check", 9), 28);
    EXPECT_EQ(adj.find("Bi-Directional Adjustment", 11), 28);
    EXPECT_EQ(adj.find("Esc:Previous  Up/Down arrows:Select  Enter:OK", 21), 18);

    VirtualPc mnt;
    mnt.type({ENTER, CTRL_J, ENTER, DOWN, ENTER});
    mnt.run_program();
    EXPECT_EQ(mnt.find("<<  Maintenance  >>", 7), 14);
    EXPECT_EQ(mnt.find("Head Cleaning", 9), 14);
    // This widest entry has 53 characters, so the whole Maintenance menu moves left to 40 - 26 =
    // 14.
    EXPECT_EQ(mnt.find("Indication of The Counter Value For The Waste Ink Pad", 11), 14);
    EXPECT_EQ(mnt.row(12), std::string(80, ' ')) << "the fourth entry is not offered";
}

// Going back one level is not the end of the service menus, so no initialise command may be sent
// here; that comes with the Esc on the service items themselves.
TEST(ServiceMenus, EscFromASubMenuSendsNothingAndRedrawsFromTheTop) {
    VirtualPc pc;
    pc.type({ENTER, CTRL_J, ENTER, DOWN, ENTER, ESC});
    pc.run_program();
    EXPECT_EQ(pc.received(), "");
    EXPECT_NE(pc.find("<><> SERVICE ITEMS <><>", 7), 0);
    EXPECT_EQ(pc.cell(28, 9).bg, 7) << "highlight back on the first entry, not on Maintenance";
}

}  // namespace
