// SPDX-License-Identifier: MIT
// The terminal view on a pseudo-terminal: keys typed past what the queue holds are dropped with a
// beep and said; the program's keyboard flush empties the queue, the BIOS buffer and what waits in
// the terminal; at exactly 25 rows a notice is drawn on row 25, in its blank cells only.
#include <curses.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>

#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/text_screen.h"
#include "pty.h"
#include "terminal/key_queue.h"
#include "terminal/terminal_view.h"

namespace {

// What curses holds for a row of the terminal (0-based), as text.
std::string row_drawn(int row) {
    char text[200] = {};
    mvwinnstr(curscr, row, 0, text, COLS);
    return text;
}

bool check(bool ok, const std::string& what) {
    if (!ok) std::fprintf(stderr, "%s\n", what.c_str());
    return ok;
}

TEST(TerminalOnAPty, KeysPastWhatTheQueueHoldsAreDroppedWithABeepAndSaid) {
    EXPECT_EQ(test::in_a_terminal(
                  80, 26,
                  [](int terminal) {
                      terminal::TerminalView view({"LPT1: test", {}});
                      machine::TextScreen screen;
                      view.update(screen);
                      test::drawn(terminal);
                      const std::string typed(400, 'x');
                      if (::write(terminal, typed.data(), typed.size()) != 400) return false;
                      std::deque<std::uint16_t> buffer;
                      // The program takes none meanwhile: the BIOS buffer's 15, the queue's 256.
                      for (int i = 0; i < 20; ++i) view.read_keys(buffer, 10, 15);
                      view.update(screen);
                      const std::string sent = test::drawn(terminal);
                      const std::string status = row_drawn(25);
                      view.close();
                      const std::size_t dropped = 400 - 15 - terminal::KeyQueue::MAX;
                      bool ok = check(buffer.size() == 15, "the BIOS buffer holds fifteen keys");
                      ok = check(sent.find('\a') != std::string::npos, "no beep") && ok;
                      ok = check(
                               status.find(std::to_string(dropped) +
                                           " keys typed ahead dropped so far") != std::string::npos,
                               "the status line says: " + status) &&
                           ok;
                      return ok;
                  }),
              0);
}

// Keys typed ahead: 15 in the BIOS buffer, the rest in the queue, and more the view has not read
// yet. The program's flush (INT 21h function 0Ch) drops all of them; a key typed after it is the
// next one read.
TEST(TerminalOnAPty, TheProgramsFlushDropsEveryKeyTypedAhead) {
    EXPECT_EQ(
        test::in_a_terminal(
            80, 26,
            [](int terminal) {
                terminal::TerminalView view({"LPT1: test", {}});
                terminal::TerminalKeys keys(view);
                machine::VirtualClock clock;
                machine::Machine pc(clock, keys, nullptr);
                const std::string ahead(40, 'x');
                if (::write(terminal, ahead.data(), ahead.size()) != 40) return false;
                bool ok = check(pc.bios_key_waiting(), "no key typed ahead seen");
                const std::string unread(10, 'y');
                if (::write(terminal, unread.data(), unread.size()) != 10) return false;
                pc.dos_flush_input();
                ok = check(!pc.bios_key_waiting(), "a key typed ahead is left") && ok;
                if (::write(terminal, "z", 1) != 1) return false;
                pollfd typed{STDIN_FILENO, POLLIN, 0};
                ::poll(&typed, 1, 2000);  // until the terminal has it
                std::uint16_t next = 0;
                for (int i = 0; i < 100 && next == 0; ++i)
                    if (pc.bios_key_waiting()) next = pc.bios_key_read();
                view.close();
                return check((next & 0xFF) == 'z', "the key after the flush is not the next") && ok;
            }),
        0);
}

TEST(TerminalOnAPty, At25RowsANoticeTakesOnlyTheBlankCellsOfRow25) {
    struct Case {
        const char* what;
        const char* left;   // the program's text at the start of row 25
        const char* right;  // and at its end
        bool shown;
    } cases[] = {
        {"blank between the keys' help", "Esc:Quit", "F1:Help", true},
        {"a row with no run of twelve blanks", "Esc:Quit  Enter:Select  Up/Down:Move  PgUp/PgDn",
         "Space:Mark  Tab:Next  F1:Help", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            test::in_a_terminal(
                80, 25,
                [&](int) {
                    terminal::TerminalView view({"LPT1: test", {}});
                    machine::TextScreen screen;
                    auto put = [&](int column, const std::string& text) {
                        screen.move_cursor(column, machine::SCREEN_ROWS);
                        for (const char ch : text) screen.put(static_cast<unsigned char>(ch), 7, 0);
                    };
                    const std::string left = c.left, right = c.right;
                    put(1, left);
                    put(machine::SCREEN_COLUMNS - static_cast<int>(right.size()), right);
                    view.set_notice("page-0001.png written");
                    view.update(screen);
                    const std::string row = row_drawn(24);
                    view.close();
                    const std::size_t notice = row.find("page-0001.png written");
                    bool ok = check(row.rfind(left, 0) == 0, "the program's left text: " + row);
                    ok = check(row.find(right) == machine::SCREEN_COLUMNS - 1 - right.size(),
                               "the program's right text: " + row) &&
                         ok;
                    ok =
                        check((notice != std::string::npos) == c.shown, "the notice: " + row) && ok;
                    if (c.shown)
                        ok = check(notice >= left.size() && notice < row.find(right),
                                   "the notice is in the blank cells: " + row) &&
                             ok;
                    return ok;
                }),
            0);
    }
}

}  // namespace
