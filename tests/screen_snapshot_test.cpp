// SPDX-License-Identifier: MIT
// Snapshots of whole screens: every cell's character, text colour and background, and the
// cursor's visibility, compared with the screen as its algorithm draws it. A snapshot is the 25
// rows of text and a colour map of 25 rows, one letter a cell, named in a legend; a failure
// prints the screen in the same form.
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

using test::VirtualPc;

// A pair of PC colour numbers that a legend letter stands for. The background has to match even on
// a blank cell, so a wrongly coloured empty area still fails.
struct Colours {
    int fg;  // -1: a blank cell, any text colour
    int bg;
};
using Legend = std::map<char, Colours>;

// What one screen should look like. Both vectors need 25 entries and each colour string 80
// letters, because expect_screen indexes them by row and column without a bounds check. Index 0 is
// screen row 1.
struct Snapshot {
    // Filled without trailing blanks because expect_screen strips them from the real row before
    // comparing; an expected row that ended in a blank could never match.
    std::vector<std::string> rows;     // 25 rows of text, trailing blanks left out
    std::vector<std::string> colours;  // 25 rows of 80 legend letters
    bool cursor_visible;
};

// A negative fg turns the test into "is this a blank", since the text colour of an empty cell
// can't be seen. Under a letter with a real fg, a blank must still carry that text colour: the
// gaps between banner words, marked W, need 15 on 1 and fail with 7 on 1.
bool fits(const machine::Cell& c, const Colours& want) {
    if (c.bg != want.bg) return false;
    return want.fg < 0 ? c.ch == ' ' : c.fg == want.fg;
}

// The screen in snapshot form, with the first legend letter that fits each cell ('?' if none).
std::string shown(const machine::TextScreen& s, const Legend& legend) {
    // Text comes first and colours second, the order of the fields in Snapshot, so the output can
    // be held against the expected rows and used to write a new snapshot.
    std::string out;
    for (int r = 1; r <= machine::SCREEN_ROWS; ++r) out += s.row_text(r) + "\n";
    out += "colours:\n";
    for (int r = 1; r <= machine::SCREEN_ROWS; ++r) {
        for (int c = 1; c <= machine::SCREEN_COLUMNS; ++c) {
            char letter = '?';
            // Letters with a real text colour are tried before the blank letter. A space written
            // in 15 on 1 fits both '.' and 'W' of BOOT; this pass prints it as W, which shows how
            // far a coloured text reaches. The map runs in letter order, so if two letters had the
            // same colours the lower one would be printed.
            for (const auto& [l, colours] : legend) {
                if (fits(s.cell(c, r), colours) && colours.fg >= 0) {
                    letter = l;
                    break;
                }
            }
            // Only the blank letters can still match here, as any letter with a text colour that
            // fitted was taken above. A cell that stays '?' has colours the legend doesn't name,
            // or holds a visible character where just the blank letter has that background.
            if (letter == '?') {
                for (const auto& [l, colours] : legend) {
                    if (fits(s.cell(c, r), colours)) letter = l;
                }
            }
            out += letter;
        }
        out += "\n";
    }
    return out;
}

// Compares cursor, then text, then colours, and stops at the first difference, so the message
// names one place while the dump shows the whole screen. Rows and columns are counted from 1, as
// the screen counts them; the snapshot vectors are read at r - 1 and c - 1.
void expect_screen(const machine::TextScreen& s, const Snapshot& want, const Legend& legend,
                   const char* what) {
    // A cursor mismatch makes both loops below end before their first turn, so the text and
    // colours go unchecked until the cursor is right.
    bool same = s.cursor_visible() == want.cursor_visible;
    std::string where;
    for (int r = 1; r <= machine::SCREEN_ROWS && same; ++r) {
        std::string text = s.row_text(r);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // The text of a row is compared before its colours: a shifted text would also shift its
        // colours, and "row 10 text" says more than the first cell that happens to differ.
        if (text != want.rows[static_cast<std::size_t>(r - 1)]) {
            same = false;
            where = "row " + std::to_string(r) + " text";
        }
        // The test of `same` skips the colours after a text mismatch, which keeps `where` pointing
        // at the row.
        for (int c = 1; c <= machine::SCREEN_COLUMNS && same; ++c) {
            const char letter =
                want.colours[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            // The at() call throws for a letter the legend lacks, so a mistyped letter in a colour
            // row ends the test with an exception instead of passing as some default colour.
            if (!fits(s.cell(c, r), legend.at(letter))) {
                same = false;
                where = "cell " + std::to_string(c) + "," + std::to_string(r) + " colours";
            }
        }
    }
    if (s.cursor_visible() != want.cursor_visible) where = "cursor visibility";
    // EXPECT rather than ASSERT lets a test that loops over pages go on to the next page after a
    // failure. The dump is built only when the check fails, because gtest evaluates the streamed
    // message only then.
    EXPECT_TRUE(same) << what << ": " << where << " differs; the screen is:\n" << shown(s, legend);
}

// A colour row: runs of (letter, count), the rest of the 80 columns in `fill`.
std::string run(char fill, std::initializer_list<std::pair<char, int>> runs) {
    std::string s;
    // Runs are laid end to end from column 1, so a text at column n needs a first run of n - 1
    // fill letters. A negative count would turn into a huge size and throw.
    for (auto [letter, n] : runs) s += std::string(static_cast<std::size_t>(n), letter);
    // Pads or cuts to exactly 80. For example {'.', 4}, {'W', 71} gives 75 letters, and five fill
    // letters complete the row; runs longer than 80 would lose their end silently.
    s.resize(80, fill);
    return s;
}
// Makes 25 copies of one row, the plain background that a test then overwrites row by row.
std::vector<std::string> all(const std::string& row) {
    return std::vector<std::string>(25, row);
}

// Boot screens: the stream's colours 7, 3, 5 and 6 are bright (PC 15, 14, 13, 11) on
// background 4 (PC 1); the highlight swaps text 6 and background 4 and keeps the brightness.
const Legend BOOT = {{'.', {-1, 1}}, {'W', {15, 1}}, {'Y', {14, 1}},
                     {'M', {13, 1}}, {'C', {11, 1}}, {'H', {9, 3}}};
// Four blanks, then 71 characters in columns 5 to 75; the colour rows below repeat these numbers
// as {'.', 4}, {'W', 71} and must change with the text.
const std::string BANNER_ROW =
    "    <*><*><*>  RUVIZ Inkjet Printer Service Program boot process  <*><*><*>";
// Its 41 characters start at column 20, after 19 blanks, which is centred by the rule 40 - 41 / 2
// = 20. The {'.', 19}, {'M', 41} runs follow from that.
const std::string BOOT_HELP_ROW = "                   Esc:Quit  Up/Down arrows:Select  Enter:OK";

// No key is typed, so the screen compared is the first one that waits for input.
TEST(Screens, TheModelSelection) {
    VirtualPc pc;
    pc.run_program();  // waits on the first screen
    // Starts from 25 empty rows on the blank letter with the cursor hidden. Rows set below use
    // index = screen row - 1, so rows[9] is screen row 10.
    Snapshot want{std::vector<std::string>(25), all(run('.', {})), false};
    want.rows[1] = BANNER_ROW;
    want.rows[5] = std::string(25, ' ') + "Please select the model name.";
    want.rows[9] = std::string(31, ' ') + "Revur VUDOVO 710";
    want.rows[20] = BOOT_HELP_ROW;
    want.colours[1] = run('.', {{'.', 4}, {'W', 71}});
    want.colours[5] = run('.', {{'.', 25}, {'Y', 29}});
    // The one model is the highlighted entry, 16 characters from column 32. Its H is 9 on 3: text
    // 6 is PC 11, the bright form of 3, on background 1; swapped, the background becomes 3 and the
    // text 1, and keeping the brightness adds 8 and gives 9.
    want.colours[9] = run('.', {{'.', 31}, {'H', 16}});
    want.colours[20] = run('.', {{'.', 19}, {'M', 41}});
    expect_screen(pc.machine.screen(), want, BOOT, "model selection");
}

// Checks the menu as it first appears, before an arrow key is pressed, so the highlight is on its
// first entry.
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
    // The highlight covers just the 27 characters of the entry, not the full width of the menu:
    // column 53 is the last H and column 54 is plain background again. The two entries below are
    // in C with their own lengths, 26 and 27.
    want.colours[9] = run('.', {{'.', 26}, {'H', 27}});
    want.colours[10] = run('.', {{'.', 26}, {'C', 26}});
    want.colours[11] = run('.', {{'.', 26}, {'C', 27}});
    want.colours[20] = run('.', {{'.', 19}, {'M', 41}});
    expect_screen(pc.machine.screen(), want, BOOT, "boot menu");
}

// Esc on the first screen leaves the program, which is the shortest way to its closing screen.
TEST(Screens, TheEndScreen) {
    // Background 3 is brown (PC 6); the message in colour 3 (PC 14), "Esc:Quit" in colour 2
    // (PC 10); the cursor hidden.
    const Legend END = {{'.', {-1, 6}}, {'Y', {14, 6}}, {'G', {10, 6}}};
    // The legend has just the blank and two text colours, all on 6, so a cell left over from the
    // blue boot screen fits no letter and is printed as '?'.
    VirtualPc pc;
    pc.type({test::ESC});
    pc.run_program();
    Snapshot want{std::vector<std::string>(25), all(run('.', {})), false};
    want.rows[9] = std::string(22, ' ') + "This Service Program is completed.";
    want.rows[20] = std::string(35, ' ') + "Esc:Quit";
    // The message has 34 characters, so centring puts it at 40 - 17 = 23, after 22 blanks;
    // "Esc:Quit" with 8 starts at 36, after 35.
    want.colours[9] = run('.', {{'.', 22}, {'Y', 34}});
    want.colours[20] = run('.', {{'.', 35}, {'G', 8}});
    expect_screen(pc.machine.screen(), want, END, "end screen");
}

// Service pages: black; the banner in colour 6 (PC 11) on row 3, titles in colour 3 (PC 14),
// the help line in colour 5 (PC 13), entries in colour 7 (PC 15) on 0; the highlight of text 7
// on 0 is dark grey (PC 8) on light grey (PC 7).
const Legend SERVICE = {{'.', {-1, 0}}, {'C', {11, 0}}, {'Y', {14, 0}},
                        {'M', {13, 0}}, {'W', {15, 0}}, {'H', {8, 7}}};
// Laid out like the boot banner: four blanks and 71 characters. Tests that place it at column 5
// take substr(4) to drop the blanks.
const std::string SERVICE_BANNER_ROW =
    "    ***********  Revur VUDOVO 710  SERVICE PROGRAM  Version 1.1  **********";

// One menu of the service pages, described by what varies. The title is on row 7, the entries from
// row 9 down and the help line on row 21; title and entries share one starting column.
struct MenuPage {
    const char* what;
    std::vector<std::uint16_t> keys;  // from the start of the program
    // Counted from 1, so the expected rows are padded with column - 1 blanks.
    int column;
    std::string title;
    std::vector<std::string> entries;
    std::string help;
};

// Walks from the program's start to three menus and checks that each opens with its first entry
// highlighted. The expected rows are built from the MenuPage data rather than typed out, so
// lengths and colour runs can't drift apart.
TEST(Screens, TheServiceMenus) {
    const std::string quit = "Esc:Quit  Up/Down arrows:Select  Enter:OK";
    const std::string previous = "Esc:Previous  Up/Down arrows:Select  Enter:OK";
    // Enter takes the model, Ctrl-J passes the destination step, and Enter picks "Perform", the
    // first entry of the boot menu. The lists for deeper menus extend this path.
    const std::vector<std::uint16_t> to_items = {test::ENTER, test::CTRL_J, test::ENTER};
    auto with = [&](std::vector<std::uint16_t> more) {
        // Works on a copy, so to_items stays the bare path for every page that extends it.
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
    // Each page gets its own VirtualPc and replays its keys from the program's start, so one
    // page's screen and leftover keys can't reach the next.
    for (const auto& page : pages) {
        VirtualPc pc;
        for (auto k : page.keys) pc.keys.type(k);
        pc.run_program();
        Snapshot want{std::vector<std::string>(25), all(run('.', {})), false};
        want.rows[2] = SERVICE_BANNER_ROW;
        want.colours[2] = run('.', {{'.', 4}, {'C', 71}});
        std::string title = page.title;
        // Measured before the trailing blanks are removed, because the program writes them in the
        // title's colour. "<><> SERVICE ITEMS <><> " is 24 characters, so Y covers columns 28 to
        // 51, while the trimmed text ends at column 50. Trimming first would leave the last cell's
        // colour unchecked.
        want.colours[6] = run('.', {{'.', page.column - 1}, {'Y', static_cast<int>(title.size())}});
        while (!title.empty() && title.back() == ' ') title.pop_back();
        want.rows[6] = std::string(static_cast<std::size_t>(page.column - 1), ' ') + title;
        // Entry i is on screen row 9 + i, without gaps between entries.
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            want.rows[8 + i] =
                std::string(static_cast<std::size_t>(page.column - 1), ' ') + page.entries[i];
            // Index 0 is the highlighted one, as the keys of these pages end on entering the menu.
            // H is 8 on 7: text 15 on 0 swapped gives background 7 and text 0, and the kept
            // brightness makes that 8.
            want.colours[8 + i] =
                run('.', {{'.', page.column - 1},
                          {i == 0 ? 'H' : 'W', static_cast<int>(page.entries[i].size())}});
        }
        // Integer division decides the side for odd lengths: the "Esc:Quit" line with 41
        // characters starts at 40 - 20 = 20, the "Esc:Previous" one with 45 at 40 - 22 = 18.
        const int help_column = 40 - static_cast<int>(page.help.size()) / 2;
        want.rows[20] = std::string(static_cast<std::size_t>(help_column - 1), ' ') + page.help;
        want.colours[20] =
            run('.', {{'.', help_column - 1}, {'M', static_cast<int>(page.help.size())}});
        expect_screen(pc.machine.screen(), want, SERVICE, page.what);
    }
}

// A text on a service page: centred (column 0) or from a column, in a legend colour.
struct Placed {
    // Row and column are counted from 1; 0 is therefore free to mean "centred" in column.
    int row;
    int column;
    std::string text;
    char letter;
};

// Turns a list of placed texts into a full snapshot with a hidden cursor. Whatever isn't listed
// must be blank on the background of '.', so a leftover from an earlier screen fails the
// comparison. The letters get their colours from the legend passed to expect_screen later.
Snapshot service_page(const std::vector<Placed>& texts) {
    Snapshot want{std::vector<std::string>(25), all(run('.', {})), false};
    for (const Placed& t : texts) {
        // The same centring as for the menus' help line: "Esc:Previous" has 12 characters and
        // starts at 40 - 6 = 34.
        const int column = t.column > 0 ? t.column : 40 - static_cast<int>(t.text.size()) / 2;
        std::string& row = want.rows[static_cast<std::size_t>(t.row - 1)];
        std::string& colours = want.colours[static_cast<std::size_t>(t.row - 1)];
        // Pads the row up to the text, but also cuts it there if it is already longer. Two texts
        // on one row must therefore be listed from left to right, or the second erases the first
        // from the expected text.
        row.resize(static_cast<std::size_t>(column - 1), ' ');
        row += t.text;
        // Colours every character of the text, blanks included, even trailing ones that the trim
        // below takes off the row. The text has to end by column 80, as the index isn't checked.
        for (std::size_t i = 0; i < t.text.size(); ++i)
            colours[static_cast<std::size_t>(column - 1) + i] = t.letter;
        while (!row.empty() && row.back() == ' ') row.pop_back();
    }
    return want;
}

// Calls the adjustment functions directly instead of going through the menus, so the keys of a
// page count from the opening of that function's own screen. Where one function appears several
// times, the longer key lists reach its later screens.
TEST(Screens, TheAdjustmentScreens) {
    const std::string enter = "Esc:Previous                  Enter:OK";
    const std::string select = "Esc:Previous  Up/Down arrows:Select  Enter:OK";
    struct Page {
        const char* what;
        std::function<void()> screen;
        std::vector<std::uint16_t> keys;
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
    // The leading blanks of a placed text count too: "  0" at column 38 puts the digit in column
    // 40 and also requires colour C in columns 38 and 39.
    for (const auto& page : pages) {
        VirtualPc pc;
        for (auto k : page.keys) pc.keys.type(k);
        pc.run(page.screen);
        expect_screen(pc.machine.screen(), service_page(page.texts), SERVICE, page.what);
    }
}

// Unlike the adjustment test, this one runs the whole program and reaches each screen through the
// real menus, so it also depends on the order of the menu entries.
TEST(Screens, TheMaintenanceScreens) {
    // Notices in their direct-write pairs: red on white (4 on 15), blue on light cyan (1 on 11);
    // colour 1 is light red (PC 12).
    Legend legend = SERVICE;
    legend['R'] = {4, 15};
    legend['B'] = {1, 11};
    // Lower case 'r' is a separate key from 'R': light red text on the black page, against the
    // red-on-white notice.
    legend['r'] = {12, 0};
    const std::string select = "Esc:Previous  Up/Down arrows:Select  Enter:OK";
    // The path to the service item menu, then Down and Enter for its second entry, Maintenance.
    const std::vector<std::uint16_t> to_maintenance = {test::ENTER, test::CTRL_J, test::ENTER,
                                                       test::DOWN, test::ENTER};
    auto keys = [&](std::vector<std::uint16_t> more) {
        std::vector<std::uint16_t> k = to_maintenance;
        k.insert(k.end(), more.begin(), more.end());
        return k;
    };
    // The widest text here: 77 characters centre at 40 - 38 = 2 and end in column 78, so little
    // can be added before it passes the edge.
    const std::string warning =
        "-- Be aware that this function uses large quantities of ink. Approx. 2.5ml.--";
    struct Page {
        const char* what;
        std::vector<std::uint16_t> keys;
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
    // The longest path, "counter cleared", shows how the keys add up: after the five that open
    // Maintenance, Down Down Enter takes its third entry, Down Enter the "Clear" line, and the
    // last Enter "Already replaced", which the confirmation highlights first.
    for (const auto& page : pages) {
        VirtualPc pc;
        for (auto k : page.keys) pc.keys.type(k);
        pc.run_program();
        expect_screen(pc.machine.screen(), service_page(page.texts), legend, page.what);
    }
}

// Follows the three kinds of repair through their screens: the choice, the required parts, what
// can be reset, and for the main board the completion text.
TEST(Screens, TheResetOperationScreens) {
    Legend legend = SERVICE;
    legend['R'] = {4, 15};
    legend['G'] = {10, 0};
    const std::string enter = "Esc:Previous                  Enter:OK";
    // The four leading blanks are cut because service_page colours every character it places: with
    // them, columns 1 to 4 would have to be in C as well, not just blank.
    const std::vector<Placed> banner = {{3, 5, SERVICE_BANNER_ROW.substr(4), 'C'}};
    struct Page {
        const char* what;
        std::vector<std::uint16_t> keys;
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
        // Only the first page still shows the banner. It is picked by its label, so renaming "type
        // of repair" drops the banner from the expected screen and fails the test. The insertion
        // goes into a copy, since the page itself is const here.
        if (std::string(page.what) == "type of repair") texts.insert(texts.begin(), banner[0]);
        expect_screen(pc.machine.screen(), service_page(texts), legend, page.what);
    }
}

// Builds the expected lines from the byte values with the same spacing as the display, so a
// changed byte shows up as a text difference on its own row.
TEST(Screens, TheControlCommandDisplay) {
    struct Frame {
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
    // The eight frames fill rows 7 to 14, one after another in the order of the table.
    int row = 7;
    for (const auto& f : frames) {
        std::string line = f.label;
        for (int b : f.bytes) {
            char cell[8];
            // Three columns a byte, lower case and without leading zeros: 0x1B gives " 1b" and
            // 0x00 gives "  0". After a label of 22 characters, the last digit of each byte stands
            // right under a star of the row 5 heading.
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

// Two single screens, each on its own VirtualPc: the notice after the ink charge flag is written,
// and the question before the A4 pattern is printed.
TEST(Screens, TheInkChargeCompletionAndTheCheckPatternPrompt) {
    Legend legend = SERVICE;
    legend['R'] = {4, 15};
    legend['B'] = {1, 11};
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
    // The box takes rows 10 to 15. Its lines are all 71 characters, so each centres to column 5
    // and the frame stays straight; a line of another length would be expected at a shifted
    // column. The bound 6 has to follow the number of lines.
    for (int i = 0; i < 6; ++i) completion.push_back({10 + i, 0, box[i], 'B'});
    VirtualPc ink;
    ink.type({test::ENTER});  // "Yes"
    ink.run([] { vudovo::ink_charge_flag_reset(); });
    Snapshot want = service_page(completion);
    want.cursor_visible = false;
    expect_screen(ink.machine.screen(), want, legend, "initial ink charge completed");

    VirtualPc check;
    // The prompt is called on its own here, and service_page expects a hidden cursor, so the
    // cursor is hidden before the call.
    check.run([] {
        vudovo::hide_cursor();
        vudovo::check_pattern_print();
    });
    expect_screen(check.machine.screen(),
                  service_page({{10, 0, "A4 pattern will print.", 'W'},
                                {21, 0, "Esc:Previous                  Enter:OK", 'M'}}),
                  SERVICE, "check pattern prompt");
}

// The first page stops on the destination step that other tests pass with Ctrl-J. The second goes
// on to the boot menu, where two Downs and Enter take the third entry, "Get".
TEST(Screens, TheDestinationSelectionAndTheModelCheck) {
    struct Page {
        const char* what;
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
    // With BOOT as the legend, the same letters mean other colours than on the service pages: '.'
    // is a blank on 1 instead of 0, and H is 9 on 3 instead of 8 on 7.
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
    // Holds a copy, so the program can run on and redraw without changing what was caught. If the
    // text never appears, the caller gets this default-constructed screen along with the failure
    // below.
    machine::TextScreen seen;
    bool found = false;
    // The observer is called during run(), at the moments the program waits, so it sees a screen
    // the program has paused on. It catches `seen`, `found` and `text` by reference and may not
    // outlive this function.
    pc.machine.set_wait_observer([&](machine::WaitKind) {
        // Testing `found` first keeps the earliest match and avoids building a dump at every later
        // wait.
        if (!found && pc.machine.screen().dump().find(text) != std::string::npos) {
            seen = pc.machine.screen();
            found = true;
        }
    });
    pc.run(body);
    // Removes the observer before its captured locals go out of scope; a later wait on the same pc
    // would otherwise write through dangling references.
    pc.machine.set_wait_observer(nullptr);
    EXPECT_TRUE(found) << "never shown: " << text;
    return seen;
}

// These screens are replaced once the printer is done, so comparing after the run would be too
// late; each is caught through screen_when_shown instead.
TEST(Screens, TheScreensShownWhileThePrinterWorks) {
    Legend legend = SERVICE;
    legend['G'] = {10, 0};
    struct Page {
        const char* what;
        std::vector<std::uint16_t> keys;
        std::function<void()> screen;
        // A piece of the screen's text that tells when to take the copy. It has to be absent from
        // the screens before it, because the first wait that shows it is the one kept; `texts`
        // then describes that whole screen.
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
        // The run goes on to its end after the copy is taken, and the comparison uses the copy,
        // not the final screen of pc.
        const machine::TextScreen seen = screen_when_shown(pc, page.shown, page.screen);
        expect_screen(seen, service_page(page.texts), legend, page.what);
    }
    // The destination written: its completion text on the blue page, the help line wiped in the
    // menu's colours, the chosen entry still highlighted.
    VirtualPc pc;
    // The first Enter takes the model, the second confirms "World". With Ctrl-J in its place, as
    // in the other tests, the step would be passed instead of confirmed.
    pc.type({test::ENTER, test::ENTER});
    const machine::TextScreen seen = screen_when_shown(pc, "Complete the changing destination.",
                                                       [] { VirtualPc::program_main(); });
    // No text is listed for row 21, so the wiped help line must be blank there on background 1.
    expect_screen(seen,
                  service_page({{2, 5, BANNER_ROW.substr(4), 'W'},
                                {8, 0, "Select the destination.", 'Y'},
                                {10, 38, "World", 'H'},
                                {18, 0, "Complete the changing destination.", 'Y'}}),
                  BOOT, "destination written");
}

}  // namespace
