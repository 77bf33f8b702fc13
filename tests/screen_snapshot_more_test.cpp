// SPDX-License-Identifier: MIT
// Snapshots of the reset operation, the control command display, the ink charge and check
// pattern prompts, the destination selection and the screens shown while the printer works.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patterns/patterns.h"
#include "screen_snapshot.h"
#include "service/service.h"
#include "virtual_pc.h"

namespace {

using namespace snapshot;

TEST(Screens, TheResetOperationScreens) {
    // A copy, so that the two letters added here stay out of the shared SERVICE legend: R for the
    // red on white notice, G for the light green completion text.
    Legend legend = SERVICE;
    legend['R'] = {4, 15};
    legend['G'] = {10, 0};
    const std::string enter = "Esc:Previous                  Enter:OK";
    // The row constant carries four leading blanks; they are cut off here and column 5 puts them
    // back, which gives the same row.
    const std::vector<Placed> banner = {{3, 5, SERVICE_BANNER_ROW.substr(4), 'C'}};
    struct Page {
        const char* what;
        // Typed ahead of the run. When they are used up the program stops at its next wait for a
        // key, and that screen is the one compared; an empty list compares the first screen.
        std::vector<std::uint16_t> keys;
        // Column 0 centres a text at 40 minus half its length, rounded down: "Esc:Previous" has 12
        // characters and starts at column 34. Menu entries take a fixed column instead, so that
        // they line up. Cells outside the listed texts must be blank, so a leftover from an
        // earlier screen fails the page.
        std::vector<Placed> texts;
    } pages[] = {
        {"type of repair",
         {},
         {{7, 0, "Reset operation", 'Y'},
          {9, 0, "Type of Repair", 'W'},
          {11, 26, "V781 MAIN board is replaced", 'H'},
          {12, 26, "Printer Mechanism is replaced", 'W'},
          {13, 26, "Printhead is replaced", 'W'},
          {21, 0, "Esc:Previous  Up/Down arrows:Select  Enter:OK", 'M'}}},
        {"main board replacement",
         {test::ENTER},
         {{5, 0, "Reset operation", 'Y'},
          {9, 0, "Required Operation after changing V781 MAIN board", 'Y'},
          {11, 0, "Ink Cartridge replacement", 'W'},
          {12, 0, "Waste ink pad replacement", 'W'},
          {15, 0, "Please press the Enter key after you change.", 'W'},
          {21, 0, enter, 'M'}}},
        {"main board reset",
         {test::ENTER, test::ENTER},
         {{5, 0, "Reset operation", 'Y'},
          {10, 0, "You can reset following information.", 'R'},
          {12, 0, "Ink Counter", 'W'},
          {13, 0, "Protection counter", 'W'},
          {15, 0, "If you want to reset, please press the Enter key.", 'W'},
          {21, 0, enter, 'M'}}},
        {"printer mechanism replacement",
         {test::DOWN, test::ENTER},
         {{5, 0, "Reset operation", 'Y'},
          {9, 0, "Required Operation after changing Printer Mechanism", 'Y'},
          {11, 0, "Ink Cartridge replacement", 'W'},
          {15, 0, "Please press the Enter key after you change.", 'W'},
          {21, 0, enter, 'M'}}},
        {"printer mechanism reset",
         {test::DOWN, test::ENTER, test::ENTER},
         {{5, 0, "Reset operation", 'Y'},
          {10, 0, "You can reset following information.", 'R'},
          {12, 0, "Ink Counter", 'W'},
          {13, 0, "Initial charge flag", 'W'},
          {15, 0, "If you want to reset, please press the Enter key.", 'W'},
          {21, 0, enter, 'M'}}},
        {"printhead replacement",
         {test::DOWN, test::DOWN, test::ENTER},
         {{5, 0, "Reset operation", 'Y'},
          {9, 0, "Required Operation after changing Printhead", 'Y'},
          {11, 0, "Ink Cartridge replacement", 'W'},
          {15, 0, "Please press the Enter key after you change.", 'W'},
          {21, 0, enter, 'M'}}},
        {"reset completed",
         {test::ENTER, test::ENTER, test::ENTER},
         {{11, 0, "Resetting is completed.", 'G'}, {21, 0, "Esc:Previous", 'M'}}},
    };
    for (const auto& page : pages) {
        VirtualPc pc;
        for (auto k : page.keys) pc.keys.type(k);
        pc.run([] { vudovo::reset_operation(); });
        std::vector<Placed> texts = page.texts;
        // Only the first page shows the banner. The later pages are reached through it and
        // expected without the banner, so they also check that it was cleared.
        if (std::string(page.what) == "type of repair") texts.insert(texts.begin(), banner[0]);
        expect_screen(pc.machine.screen(), service_page(texts), legend, page.what);
    }
}

TEST(Screens, TheControlCommandDisplay) {
    struct Frame {
        // Padded to 22 characters, so that the byte columns line up from row to row.
        const char* label;
        int bytes[8];
    } frames[] = {
        {"Bi-d write          : ", {0x1B, 0x7C, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00}},
        {"Print EEPROM data   : ", {0x1B, 0x7C, 0x00, 0x04, 0x00, 0x02, 0xFD, 0x01}},
        {"Write EEPROM data   : ", {0x1B, 0x7C, 0x00, 0x05, 0x00, 0x03, 0xFC, 0x81}},
        {"CR motor drive      : ", {0x1B, 0x7C, 0x00, 0x06, 0x00, 0x06, 0xF9, 0x03}},
        {"PF motor drive      : ", {0x1B, 0x7C, 0x00, 0x07, 0x00, 0x07, 0xF8, 0x83}},
        {"Wasting time        : ", {0x1B, 0x7C, 0x00, 0x04, 0x00, 0x08, 0xF7, 0x04}},
        {"Reply EEPROM data   : ", {0x1B, 0x7C, 0x00, 0x04, 0x00, 0x21, 0xDE, 0x11}},
        {"Ink flushing        : ", {0x1B, 0x7C, 0x00, 0x05, 0x00, 0x22, 0xDD, 0x11}},
    };
    std::vector<Placed> texts = {
        {2, 10, "This mode is DEBUG MODE", 'W'},
        {3, 10, "Now! Displaying the Control Command for eeprom.", 'W'},
        {5, 10, "Expansion 8 digits  :   *  *  *  *  *  *  *  *", 'W'},
        {24, 0, "Esc:Previous", 'M'},
    };
    // The eight frames fill rows 7 to 14, in table order.
    int row = 7;
    for (const auto& f : frames) {
        std::string line = f.label;
        for (int b : f.bytes) {
            char cell[8];
            // Lower-case hex, right-aligned in three columns: 0x1B gives " 1b" and 0 gives "  0".
            // After the 22-character label the last digit of the first byte lands in column 34,
            // under the first asterisk of row 5. The table's bytes do not exceed FF, so three
            // characters and the terminating zero fit the buffer.
            std::snprintf(cell, sizeof cell, "%3x", b);
            line += cell;
        }
        texts.push_back({row++, 10, line, 'W'});
    }
    VirtualPc pc;
    pc.run([] {
        vudovo::reset_colours();  // it writes in the colours current on entry
        vudovo::show_control_commands();
    });
    expect_screen(pc.machine.screen(), service_page(texts), SERVICE, "control command display");
}

TEST(Screens, TheInkChargeCompletionAndTheCheckPatternPrompt) {
    Legend legend = SERVICE;
    legend['R'] = {4, 15};
    legend['B'] = {1, 11};
    // The six lines have the same 71 characters, so centring starts them all at column 40 - 35 = 5
    // and the frame's edges stay in line.
    const char* const box[] = {
        "***********************************************************************",
        "* If you want to perform initial ink charge with a new ink cartridge, *",
        "* turn off the Operate-SW and replace the current ink cartridge with  *",
        "* a new one. Then initial ink charge will start by pressing the       *",
        "* Operate-SW again.                                                   *",
        "***********************************************************************",
    };
    std::vector<Placed> completion = {
        {4, 0, "<< Writing initial ink charge flag is completed. >>", 'Y'},
        {9, 0, "Turn off the printer once and wait for 10 seconds.", 'B'},
        {17, 0, "It takes about 220 seconds.", 'W'},
        {19, 0, ">** Don't use any commands until Initial Ink Charge completes.**<", 'R'},
        {21, 0, "Esc:Previous", 'M'},
    };
    // The box takes rows 10 to 15, directly under the notice on row 9 and in the same blue on
    // light cyan.
    for (int i = 0; i < 6; ++i) completion.push_back({10 + i, 0, box[i], 'B'});
    VirtualPc ink;
    ink.type({test::ENTER});  // "Yes"
    ink.run([] { vudovo::ink_charge_flag_reset(); });
    Snapshot want = service_page(completion);
    want.cursor_visible = false;
    expect_screen(ink.machine.screen(), want, legend, "initial ink charge completed");

    // No key is typed, so the run stops at the prompt, before the pattern is printed.
    VirtualPc check;
    check.run([] {
        // The expected page has a hidden cursor. check_pattern_print is entered directly here, so
        // the test hides the cursor first.
        vudovo::hide_cursor();
        vudovo::check_pattern_print();
    });
    expect_screen(check.machine.screen(),
                  service_page({{10, 0, "A4 pattern will print.", 'W'},
                                {21, 0, "Esc:Previous                  Enter:OK", 'M'}}),
                  SERVICE, "check pattern prompt");
}

TEST(Screens, TheDestinationSelectionAndTheModelCheck) {
    struct Page {
        const char* what;
        // The first ENTER takes the model and leads to the destination selection. CTRL_J passes
        // that step, and the two DOWN keys reach the boot menu's third entry, which checks the
        // model name.
        std::vector<std::uint16_t> keys;
        std::vector<Placed> texts;
    } pages[] = {
        {"destination selection",
         {test::ENTER},
         {{2, 5, BANNER_ROW.substr(4), 'W'},
          {8, 0, "Select the destination.", 'Y'},
          {10, 38, "World", 'H'},
          {21, 0, "Esc:Previous  Up/Down arrows:Select  Enter:OK", 'M'}}},
        // The notice on row 5 is wiped by 79 blanks once the name is shown.
        {"model check",
         {test::ENTER, test::CTRL_J, test::DOWN, test::DOWN, test::ENTER},
         {{2, 5, BANNER_ROW.substr(4), 'W'},
          {11, 0, "Printer model name is Revur VUDOVO 710", 'C'},
          {21, 0, "Esc:Previous", 'M'}}},
    };
    for (const auto& page : pages) {
        VirtualPc pc;
        for (auto k : page.keys) pc.keys.type(k);
        pc.run_program();
        Snapshot want = service_page(page.texts);  // laid out as any page, on the boot legend
        expect_screen(pc.machine.screen(), want, BOOT, page.what);
    }
}

// The screen as it stood the first time the program waited (paused, or waited for the printer or
// a key) with a text on it: the screens shown while the printer works.
machine::TextScreen screen_when_shown(VirtualPc& pc, const std::string& text,
                                      const std::function<void()>& body) {
    machine::TextScreen seen;
    bool found = false;
    // Runs at the program's waits, when a screen has been drawn and not yet replaced. The text
    // decides which wait counts, and found keeps a later wait from overwriting the captured
    // screen.
    pc.machine.set_wait_observer([&](machine::WaitKind) {
        if (!found && pc.machine.screen().dump().find(text) != std::string::npos) {
            // Taken by value, since the program goes on drawing on the machine's own screen.
            seen = pc.machine.screen();
            found = true;
        }
    });
    pc.run(body);
    // The observer holds references to this function's locals, so it must be taken off before they
    // go out of scope.
    pc.machine.set_wait_observer(nullptr);
    // A text that never appears is reported here without stopping the test; the caller then
    // compares a screen that is still in its initial state.
    EXPECT_TRUE(found) << "never shown: " << text;
    return seen;
}

TEST(Screens, TheScreensShownWhileThePrinterWorks) {
    Legend legend = SERVICE;
    legend['G'] = {10, 0};
    struct Page {
        const char* what;
        // In the Bi-D write case DOWN and ENTER open the adjustment page, and the second ENTER
        // accepts the value it starts with, 0.
        std::vector<std::uint16_t> keys;
        std::function<void()> screen;
        // Picks the moment to capture, so it must not occur on a screen shown earlier: the prompt
        // reads "A4 pattern will print." and the working screen "A4 pattern is printing now."
        std::string shown;
        std::vector<Placed> texts;
    } pages[] = {
        {"head angular pattern printing",
         {test::ENTER, test::ENTER},
         [] { vudovo::head_angular_adjustment(); },
         "is now printing.",
         {{10, 0, "The Head Angular Adjustment pattern is now printing.", 'W'}}},
        {"Bi-D patterns printing",
         {test::ENTER, test::ENTER},
         [] { vudovo::bidirectional_adjustment(); },
         "is being printed out now.",
         {{10, 0, "Bi-d pattern is being printed out now.", 'W'}}},
        {"Bi-D value written",
         {test::DOWN, test::ENTER, test::ENTER},
         [] { vudovo::bidirectional_adjustment(); },
         "Completed writing",
         {{11, 0, "Completed writing", 'G'}}},
        {"check pattern page printing",
         {test::ENTER},
         [] {
             vudovo::hide_cursor();
             vudovo::check_pattern_print();
         },
         "A4 pattern is printing now.",
         {{12, 0, "A4 pattern is printing now.", 'W'}}},
    };
    for (const auto& page : pages) {
        VirtualPc pc;
        for (auto k : page.keys) pc.keys.type(k);
        // Looking at the screen after the run, as the other tests do, would show whatever the
        // program drew next.
        const machine::TextScreen seen = screen_when_shown(pc, page.shown, page.screen);
        expect_screen(seen, service_page(page.texts), legend, page.what);
    }
    // The destination written: its completion text on the blue page, the help line wiped in the
    // menu's colours, the chosen entry still highlighted.
    VirtualPc pc;
    // The first ENTER takes the model, the second the destination that is highlighted on arrival.
    pc.type({test::ENTER, test::ENTER});
    const machine::TextScreen seen = screen_when_shown(pc, "Complete the changing destination.",
                                                       [] { VirtualPc::program_main(); });
    expect_screen(seen,
                  service_page({{2, 5, BANNER_ROW.substr(4), 'W'},
                                {8, 0, "Select the destination.", 'Y'},
                                {10, 38, "World", 'H'},
                                {18, 0, "Complete the changing destination.", 'Y'}}),
                  BOOT, "destination written");
}

}  // namespace
