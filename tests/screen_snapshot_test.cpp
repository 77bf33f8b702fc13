// SPDX-License-Identifier: MIT
// Snapshots of whole screens: every cell's character, text colour and background, and the
// cursor's visibility, compared with the screen as its algorithm draws it. A snapshot is the 25
// rows of text and a colour map of 25 rows, one letter a cell, named in a legend; a failure
// prints the screen in the same form.
#include "screen_snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "patterns/patterns.h"
#include "service/service.h"
#include "virtual_pc.h"

namespace {

using namespace snapshot;
TEST(Screens, TheModelSelection) {
    VirtualPc pc;
    pc.run_program();  // waits on the first screen
    // Starts as 25 empty rows over 25 colour rows of '.', so whatever is not filled in below must
    // be blank on the boot background. Indexes count from 0 and screen rows from 1: rows[1] is row
    // 2. The last field expects a hidden cursor.
    Snapshot want{std::vector<std::string>(25), all(run('.', {})), false};
    want.rows[1] = BANNER_ROW;
    // The 29 characters are centred from column 40 - 14 = 26, so 25 blanks come first, and the
    // colour row below has the same 25.
    want.rows[5] = std::string(25, ' ') + "Please select the model name.";
    want.rows[9] = std::string(31, ' ') + "Revur VUDOVO 710";
    want.rows[20] = BOOT_HELP_ROW;
    // The runs give 4 + 71 = 75 cells, and the fill letter takes the last 5 of the 80.
    want.colours[1] = run('.', {{'.', 4}, {'W', 71}});
    want.colours[5] = run('.', {{'.', 25}, {'Y', 29}});
    // The highlight covers the 16 characters of the name and not the rest of the row.
    want.colours[9] = run('.', {{'.', 31}, {'H', 16}});
    want.colours[20] = run('.', {{'.', 19}, {'M', 41}});
    expect_screen(pc.machine.screen(), want, BOOT, "model selection");
}

TEST(Screens, TheBootMenu) {
    VirtualPc pc;
    pc.type({test::ENTER, test::CTRL_J});  // the model, then past the destination step
    pc.run_program();
    Snapshot want{std::vector<std::string>(25), all(run('.', {})), false};
    want.rows[1] = BANNER_ROW;
    want.rows[7] = std::string(23, ' ') + "Do you start the Service Program?";
    want.rows[9] = std::string(26, ' ') + "Perform (Boot this PROGRAM)";
    want.rows[10] = std::string(26, ' ') + "No  (Re-select model name)";
    want.rows[11] = std::string(26, ' ') + "Get (Check this model name)";
    want.rows[20] = BOOT_HELP_ROW;
    want.colours[1] = run('.', {{'.', 4}, {'W', 71}});
    want.colours[7] = run('.', {{'.', 23}, {'Y', 33}});
    // The first entry is selected on arrival. Its bar is as long as its text, 27 cells, while the
    // other two entries keep the plain entry colour over their 26 and 27.
    want.colours[9] = run('.', {{'.', 26}, {'H', 27}});
    want.colours[10] = run('.', {{'.', 26}, {'C', 26}});
    want.colours[11] = run('.', {{'.', 26}, {'C', 27}});
    want.colours[20] = run('.', {{'.', 19}, {'M', 41}});
    expect_screen(pc.machine.screen(), want, BOOT, "boot menu");
}

TEST(Screens, TheEndScreen) {
    // Background 3 is brown (PC 6); the message in colour 3 (PC 14), "Esc:Quit" in colour 2
    // (PC 10); the cursor hidden.
    const Legend END = {{'.', {-1, 6}}, {'Y', {14, 6}}, {'G', {10, 6}}};
    VirtualPc pc;
    // Esc on the first screen leads to the end screen, which replaces the whole page: the boot
    // banner and the model must be gone, and the blank cells must have the new background too.
    pc.type({test::ESC});
    pc.run_program();
    Snapshot want{std::vector<std::string>(25), all(run('.', {})), false};
    // Both texts are centred: 34 characters from column 23 and 8 characters from column 36.
    want.rows[9] = std::string(22, ' ') + "This Service Program is completed.";
    want.rows[20] = std::string(35, ' ') + "Esc:Quit";
    want.colours[9] = run('.', {{'.', 22}, {'Y', 34}});
    want.colours[20] = run('.', {{'.', 35}, {'G', 8}});
    expect_screen(pc.machine.screen(), want, END, "end screen");
}

// Service pages: black; the banner in colour 6 (PC 11) on row 3, titles in colour 3 (PC 14),
// the help line in colour 5 (PC 13), entries in colour 7 (PC 15) on 0; the highlight of text 7
// on 0 is dark grey (PC 8) on light grey (PC 7).
TEST(Screens, TheServiceMenus) {
    // The service item menu is left with Quit and the two menus below it with Previous, so the
    // expected help text goes with the page.
    const std::string quit = "Esc:Quit  Up/Down arrows:Select  Enter:OK";
    const std::string previous = "Esc:Previous  Up/Down arrows:Select  Enter:OK";
    // Takes the model, passes the destination step, then accepts the boot menu's first entry,
    // which starts the service program.
    const std::vector<std::uint16_t> to_items = {test::ENTER, test::CTRL_J, test::ENTER};
    // Appends to a copy, so that the common path stays as it is for the next page.
    auto with = [&](std::vector<std::uint16_t> more) {
        std::vector<std::uint16_t> k = to_items;
        k.insert(k.end(), more.begin(), more.end());
        return k;
    };
    const MenuPage pages[] = {
        {"service item menu",
         to_items,
         28,
         "<><> SERVICE ITEMS <><> ",
         {"<<  Adjustment  >>", "<<  Maintenance  >>", "<<  Reset Operation  >>",
          "<<  Print A4 Pattern  >>"},
         quit},
        {"Adjustment menu",
         with({test::ENTER}),
         28,
         "<<  Adjustment  >>",
         {"Market Destination Check", "Head Angular Adjustment", "Bi-Directional Adjustment"},
         previous},
        {"Maintenance menu",
         with({test::DOWN, test::ENTER}),
         14,
         "<<  Maintenance  >>",
         {"Head Cleaning", "Ink Charge Flag Reset",
          "Indication of The Counter Value For The Waste Ink Pad"},
         previous},
    };
    for (const auto& page : pages) {
        // A new machine for each page replays the path from the start, so no page depends on the
        // selection another one left behind.
        VirtualPc pc;
        for (auto k : page.keys) pc.keys.type(k);
        pc.run_program();
        Snapshot want{std::vector<std::string>(25), all(run('.', {})), false};
        want.rows[2] = SERVICE_BANNER_ROW;
        want.colours[2] = run('.', {{'.', 4}, {'C', 71}});
        std::string title = page.title;
        // Built from the untrimmed title, because expect_screen drops trailing blanks from the
        // text but checks colours in all 80 cells. "<><> SERVICE ITEMS <><> " is 24 characters
        // with its last blank, and that cell has to carry the title colour as well. Trimming first
        // would leave its text colour unchecked.
        want.colours[6] = run('.', {{'.', page.column - 1}, {'Y', static_cast<int>(title.size())}});
        while (!title.empty() && title.back() == ' ') title.pop_back();
        want.rows[6] = std::string(static_cast<std::size_t>(page.column - 1), ' ') + title;
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            want.rows[8 + i] =
                std::string(static_cast<std::size_t>(page.column - 1), ' ') + page.entries[i];
            // The first entry is highlighted on arrival, and the bar's length follows the entry's
            // text.
            want.colours[8 + i] =
                run('.', {{'.', page.column - 1},
                          {i == 0 ? 'H' : 'W', static_cast<int>(page.entries[i].size())}});
        }
        // The same centring as in service_page: the 41 characters of the Quit line start at column
        // 20, the 45 of the Previous line at column 18.
        const int help_column = 40 - static_cast<int>(page.help.size()) / 2;
        want.rows[20] = std::string(static_cast<std::size_t>(help_column - 1), ' ') + page.help;
        want.colours[20] =
            run('.', {{'.', help_column - 1}, {'M', static_cast<int>(page.help.size())}});
        expect_screen(pc.machine.screen(), want, SERVICE, page.what);
    }
}

TEST(Screens, TheAdjustmentScreens) {
    const std::string enter = "Esc:Previous                  Enter:OK";
    const std::string select = "Esc:Previous  Up/Down arrows:Select  Enter:OK";
    struct Page {
        const char* what;
        // Entered directly and not through the menus, so the keys below count from this function's
        // own first page.
        std::function<void()> screen;
        // On the Bi-D menu no DOWN selects the pattern, one DOWN the adjustment and two the check
        // of the present value.
        std::vector<std::uint16_t> keys;
        // Blanks within a text belong to it and are compared in its colour: "  0" from column 38
        // puts the digit in column 40 and requires the two cells before it to have the same text
        // colour.
        std::vector<Placed> texts;
    } pages[] = {
        {"market destination check",
         [] { vudovo::market_destination_check(); },
         {},
         {{5, 0, "Market Destination Check", 'Y'},
          {10, 0, "Checking the present Market Destination", 'H'},
          {21, 0, enter, 'M'}}},
        {"the present market destination",
         [] { vudovo::show_market_destination(); },
         {},
         {{5, 0, "Reading out the present Market Destination", 'Y'},
          {10, 0, "Market Destination is World", 'W'},
          {21, 0, "Esc:Previous", 'M'}}},
        {"head angular adjustment",
         [] { vudovo::head_angular_adjustment(); },
         {},
         {{5, 0, "Head Angular Adjustment", 'Y'},
          {10, 0, "Print the head angular adjustment pattern", 'H'},
          {21, 0, enter, 'M'}}},
        {"head angular pattern prompt",
         [] { vudovo::head_angular_adjustment(); },
         {test::ENTER},
         {{10, 0, "Print the Head Angular Adjustment pattern", 'W'}, {21, 0, enter, 'M'}}},
        {"bi-directional adjustment",
         [] { vudovo::bidirectional_adjustment(); },
         {},
         {{5, 0, "Bi-Directional Adjustment", 'Y'},
          {10, 24, "Print the Bi-D adjustment pattern", 'H'},
          {11, 24, "Adjust", 'W'},
          {12, 24, "Check present adjustment data", 'W'},
          {21, 0, select, 'M'}}},
        {"bi-d pattern prompt",
         [] { vudovo::bidirectional_adjustment(); },
         {test::ENTER},
         {{9, 0, "Print the Bi-d adjustment pattern for present data", 'W'},
          {11, 0, "20IPS : present data-2, present data, present data+2", 'W'},
          {21, 0, enter, 'M'}}},
        {"bi-d adjust",
         [] { vudovo::bidirectional_adjustment(); },
         {test::DOWN, test::ENTER},
         {{5, 28, "20IPS Bi-D Adjustment", 'Y'},
          {10, 0, "Select an adjustment value with the Up/Down arrow keys.", 'W'},
          {11, 38, "  0", 'C'},
          {21, 0, select, 'M'}}},
        {"the present bi-d value",
         [] { vudovo::bidirectional_adjustment(); },
         {test::DOWN, test::DOWN, test::ENTER},
         {{5, 0, "Reading out present Bi-d adjustment value", 'Y'},
          {11, 35, "20 IPS = +0", 'W'},
          {21, 0, "Esc:Previous", 'M'}}},
    };
    for (const auto& page : pages) {
        VirtualPc pc;
        for (auto k : page.keys) pc.keys.type(k);
        pc.run(page.screen);
        expect_screen(pc.machine.screen(), service_page(page.texts), SERVICE, page.what);
    }
}

TEST(Screens, TheMaintenanceScreens) {
    // Notices in their direct-write pairs: red on white (4 on 15), blue on light cyan (1 on 11);
    // colour 1 is light red (PC 12).
    Legend legend = SERVICE;
    // The legend tells upper case from lower case: R is the red on white of the notices, r the
    // light red on black of the ink warning.
    legend['R'] = {4, 15};
    legend['B'] = {1, 11};
    legend['r'] = {12, 0};
    const std::string select = "Esc:Previous  Up/Down arrows:Select  Enter:OK";
    // The path to the service items, then DOWN and ENTER for the second of them.
    const std::vector<std::uint16_t> to_maintenance = {test::ENTER, test::CTRL_J, test::ENTER,
                                                       test::DOWN, test::ENTER};
    auto keys = [&](std::vector<std::uint16_t> more) {
        std::vector<std::uint16_t> k = to_maintenance;
        k.insert(k.end(), more.begin(), more.end());
        return k;
    };
    // 77 characters, so centring starts it at column 40 - 38 = 2 and it ends at column 78, still
    // within its row.
    const std::string warning =
        "-- Be aware that this function uses large quantities of ink. Approx. 2.5ml.--";
    struct Page {
        const char* what;
        // These lists go on from the Maintenance menu, whose second entry is the ink charge flag
        // and whose third is the counter. The path to the cleared counter then takes the counter
        // menu's second entry and accepts "Already replaced", which is highlighted on arrival.
        std::vector<std::uint16_t> keys;
        // A leading blank counts in the centring: " Maximum is 27400 points." is 25 characters and
        // starts at column 28, where the blank itself must have the light cyan background.
        std::vector<Placed> texts;
    } pages[] = {
        {"head cleaning",
         keys({test::ENTER}),
         {{4, 0, "<< Cleaning the head now! >>", 'Y'},
          {10, 0, "It takes about a minute.", 'W'},
          {16, 0, ">** Don't use any commands until Head Cleaning completes.**<", 'R'},
          {21, 0, "Esc:Previous", 'M'}}},
        {"initial ink charge question",
         keys({test::DOWN, test::ENTER}),
         {{3, 0, "Do you want to reset the initial ink charge flag?", 'Y'},
          {5, 39, "Yes", 'H'},
          {6, 39, "No", 'W'},
          {8, 0, warning, 'r'},
          {11, 0, "** Perform this operation after installing both new ink cartridges. **", 'R'},
          {13, 0, "Initial Ink Charge ---> Performing the initial ink charge.", 'R'},
          {21, 0, select, 'M'}}},
        {"protect counter menu",
         keys({test::DOWN, test::DOWN, test::ENTER}),
         {{5, 0, "Protect counter  CHECK/CLEAR", 'Y'},
          {10, 25, "Check the present counter value", 'H'},
          {11, 25, "Clear the protect counter value", 'W'},
          {21, 0, select, 'M'}}},
        {"protect counter value",
         keys({test::DOWN, test::DOWN, test::ENTER, test::ENTER}),
         {{5, 0, "Reading out the present protect counter value", 'Y'},
          {10, 27, "Counter Value (dec) = 400", 'C'},
          {15, 0, " Maximum is 27400 points.", 'B'},
          {17, 0, "If it is over 17400 points, replace the waste ink pad.", 'R'},
          {21, 0, "Esc:Previous", 'M'}}},
        {"confirmation",
         keys({test::DOWN, test::DOWN, test::ENTER, test::DOWN, test::ENTER}),
         {{5, 0, "The waste ink pad must be replaced before clearing the counter.", 'Y'},
          {10, 32, "Already replaced", 'H'},
          {11, 32, "Have not replaced", 'W'},
          {21, 0, select, 'M'}}},
        {"counter cleared",
         keys({test::DOWN, test::DOWN, test::ENTER, test::DOWN, test::ENTER, test::ENTER}),
         {{5, 0, "Now clearing the protect counter!", 'Y'},
          {10, 0, "<< The protect counter has been reset to zero. >>", 'Y'},
          {15, 0, "Check the counter by pressing the ESC key twice.", 'B'},
          {21, 0, "Esc:Previous", 'M'}}},
    };
    for (const auto& page : pages) {
        VirtualPc pc;
        for (auto k : page.keys) pc.keys.type(k);
        pc.run_program();
        // These pages are reached through the whole program, so the comparison also proves that
        // the banner and the menus drawn on the way were wiped: service_page expects blanks
        // wherever no text is listed.
        expect_screen(pc.machine.screen(), service_page(page.texts), legend, page.what);
    }
}

}  // namespace
