// SPDX-License-Identifier: MIT
// The 80x25 text screen shown in a real terminal with ncurses, the terminal's keys as BIOS key
// codes, and the status line under the screen where the host speaks. Owning a TerminalView means
// owning the terminal: its destructor restores it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "machine/keyboard.h"
#include "machine/text_screen.h"
#include "terminal/key_decoder.h"
#include "terminal/key_queue.h"
#include "terminal/status_line.h"
#include "terminal/terminal_check.h"
#include "terminal/terminal_colours.h"

struct screen;  // curses' SCREEN

namespace terminal {

class TerminalView {
  public:
    explicit TerminalView(StatusLine status_line);
    ~TerminalView();
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    // Called with SIGINT for Ctrl+C, SIGQUIT for Ctrl+\, SIGHUP when the terminal input ends.
    void set_stop_handler(std::function<void(int)> handler) { stop_ = std::move(handler); }

    // Brings the terminal up to date with the screen (only when something changed).
    void update(const machine::TextScreen& screen);
    // Reads what the terminal has sent and moves decoded keys into the key buffer while it has
    // fewer than `slots` keys; blocks up to `wait_ms` for input. The rest wait here, in order,
    // for the program to take the keys before them: a burst is not lost to the BIOS buffer's
    // size while the program reads.
    void read_keys(std::deque<std::uint16_t>& buffer, int wait_ms, std::size_t slots);
    // The program flushed the keyboard: the keys waiting here go too, and those still waiting
    // in the terminal (a burst held back while the queue was full); Ctrl+C among them stops.
    void drop_typed_keys();
    // Whether a key typed and not yet taken by the program is `key` (Esc, while the program is
    // inside a BIOS print call and cannot look).
    bool typed(std::uint16_t key) const { return typed_.holds(key); }
    // Reads what the terminal has sent, without waiting, for the next read_keys.
    void pump() {
        if (open_) read_available(0);
    }
    // Host messages on the status line. A notice stays NOTICE_MS, or until the next notice
    // (the news of a page waits for it), then the line shows the port and its files again; a
    // lasting one stays until the next. A wait notice (what the program waits for) is shown while it is set, over both.
    static constexpr std::uint64_t NOTICE_MS = NoticeSlot::DURATION_MS;
    void set_notice(io::Notice notice, bool lasting = false);
    void set_wait_notice(io::Notice notice);
    void set_last_page(const std::string& path);
    // A sheet the printer holds (lines printed on it), awaiting its form feed; 0 for none.
    void set_held_sheet(int lines);
    // Ends curses mode; the terminal is as it was before. Safe to call twice.
    void close();

  private:
    void redraw(const machine::TextScreen& screen);
    void draw_status_line();
    void draw_notice_on_last_row(const machine::TextScreen& screen);
    // What the status line says of paper: the sheet held, or the last page written.
    std::string page_text() const;
    bool too_small() const;
    void take_resize();
    void read_available(int wait_ms);
    void deliver(const DecodedKey& key);
    int pair_of(int fg, int bg);
    void choose_colours();
    void load_terminfo_keys();

    void expire_notice();

    StatusLine status_line_;
    NoticeSlot notice_;
    io::Notice drawn_notice_;        // the notice on the line (to redraw when it passes)
    int held_lines_ = 0;             // a sheet in the printer, awaiting its form feed
    std::size_t dropped_total_ = 0;  // keys typed ahead dropped in the session
    io::Notice wait_notice_;
    std::string last_page_;
    KeyQueue typed_;
    KeyDecoder decoder_;
    std::function<void(int)> stop_;
    const machine::TextScreen* last_screen_ = nullptr;
    std::uint64_t drawn_generation_ = ~0ull;
    bool open_ = false;
    ::screen* screen_ = nullptr;  // a newterm screen, when a direct-colour entry is used
    bool input_ended_ = false;
    bool force_redraw_ = true;
    ColourMode mode_ = ColourMode::Monochrome;
    bool redefined_palette_ = false;  // Exact by redefining colours 16-31
    unsigned emphasis_ = 0;           // without colour: how warnings stand out (an attr_t)
    std::map<std::pair<int, int>, int> pairs_;
    bool can_show_[256] = {};
};

// The keys of a TerminalView as the machine's key source.
class TerminalKeys final : public machine::KeySource {
  public:
    explicit TerminalKeys(TerminalView& view) : view_(view) {}
    // While the program waits, blocks for a short slice so that waiting costs no CPU.
    void poll(std::deque<std::uint16_t>& buffer, bool waiting) override;
    void flush() override { view_.drop_typed_keys(); }

  private:
    static constexpr int WAIT_SLICE_MS = 50;
    TerminalView& view_;
};

}  // namespace terminal
