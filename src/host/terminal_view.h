// The 80x25 text screen shown in a real terminal with ncurses, and the terminal's keys as BIOS
// key codes. Owning a TerminalView means owning the terminal: its destructor restores it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "machine/keyboard.h"
#include "machine/text_screen.h"

namespace host {

// A terminal key (ncurses code) as the BIOS key code: scan code high byte, character low byte.
// Returns 0 for keys that have none.
std::uint16_t bios_key_code(int curses_key);

class TerminalView {
  public:
    explicit TerminalView(std::string status_line);
    ~TerminalView();
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    // Brings the terminal up to date with the screen (only when something changed).
    void update(const machine::TextScreen& screen);
    // Reads keys; blocks up to `wait_ms` for the first one.
    void read_keys(std::deque<std::uint16_t>& buffer, int wait_ms);
    // Ends curses mode; the terminal is as it was before. Safe to call twice.
    void close();

  private:
    void redraw(const machine::TextScreen& screen);
    bool too_small() const;
    short pair_of(int fg, int bg);

    std::string status_line_;
    const machine::TextScreen* last_screen_ = nullptr;
    std::uint64_t drawn_generation_ = ~0ull;
    bool open_ = false;
    bool sixteen_colours_ = false;
    bool force_redraw_ = true;
};

// The keys of a TerminalView as the machine's key source.
class TerminalKeys final : public machine::KeySource {
  public:
    explicit TerminalKeys(TerminalView& view) : view_(view) {}
    // While the program waits, blocks for a short slice so that waiting costs no CPU.
    void poll(std::deque<std::uint16_t>& buffer, bool waiting) override;

  private:
    static constexpr int WAIT_SLICE_MS = 50;
    TerminalView& view_;
};

}  // namespace host
