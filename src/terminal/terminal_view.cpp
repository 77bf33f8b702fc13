// SPDX-License-Identifier: MIT
#include "terminal/terminal_view.h"

#include <ncurses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "io/shown_text.h"
#include "terminal/cp437.h"

namespace terminal {

namespace {

volatile std::sig_atomic_t resized = 0;

extern "C" void on_window_change(int) {
    resized = 1;
}

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

constexpr int STATUS_ROW = machine::SCREEN_ROWS;  // 0-based: the row under the screen
constexpr const char* BRACKETED_PASTE_ON = "\x1b[?2004h";
constexpr const char* BRACKETED_PASTE_OFF = "\x1b[?2004l";

// Whether the user says the terminal shows 24-bit colour: only then is its palette redefined (a
// terminal that ignores the redefinition would show the standard entries in its place).
bool colourterm_says_truecolor() {
    const char* c = std::getenv("COLORTERM");
    return c != nullptr && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

// A mode setting straight to the terminal, outside curses' picture of the screen.
void send_to_terminal(const char* sequence) {
    std::fflush(stdout);
    const std::size_t n = std::strlen(sequence);
    if (::write(STDOUT_FILENO, sequence, n) != static_cast<ssize_t>(n)) {
        // A terminal that takes no output shows nothing anyway.
    }
}
constexpr std::size_t READ_CHUNK = 256;
// The BIOS code of the Esc key.
constexpr std::uint16_t PC_ESC_KEY = 0x011B;

// The terminfo keys that have a PC key code; the rest of a terminal's keys decode by their
// built-in sequences or drop.
struct TerminfoKey {
    const char* capability;
    std::uint16_t code;
};
constexpr TerminfoKey TERMINFO_KEYS[] = {
    {"kcuu1", 0x4800}, {"kcud1", 0x5000}, {"kcub1", 0x4B00}, {"kcuf1", 0x4D00}, {"kent", 0x1C0D},
    {"khome", 0x4700}, {"kend", 0x4F00},  {"kpp", 0x4900},   {"knp", 0x5100},   {"kich1", 0x5200},
    {"kdch1", 0x5300}, {"kf1", 0x3B00},   {"kf2", 0x3C00},   {"kf3", 0x3D00},   {"kf4", 0x3E00},
    {"kf5", 0x3F00},   {"kf6", 0x4000},   {"kf7", 0x4100},   {"kf8", 0x4200},   {"kf9", 0x4300},
    {"kf10", 0x4400},  {"kf11", 0},       {"kf12", 0},       {"kb2", 0},
};

}  // namespace

TerminalView::TerminalView(StatusLine status_line) : status_line_(std::move(status_line)) {
    if (const std::string direct = direct_colour_terminal(); !direct.empty()) {
        screen_ = newterm(direct.c_str(), stdout, stdin);
    }
    if (screen_ == nullptr) initscr();
    open_ = true;
    raw();  // Ctrl+C, Ctrl+\ and Ctrl+Z come as keys; the decoder makes stop requests of them
    noecho();
    nonl();  // Enter gives CR, Ctrl+J gives LF
    // Keypad transmit mode: keypad Enter and digits then send their own sequences (ESC O M,
    // ESC O p..y), apart from Ctrl+J and the main digits. Keys are read from the terminal here,
    // not by curses, and curses makes no typeahead checks that would read ahead of the decoder.
    keypad(stdscr, TRUE);
    typeahead(-1);
    // Bracketed paste: pasted text comes marked, and the decoder drops it whole rather than
    // taking it for typed keys. Off again in close(), as the keypad mode is.
    send_to_terminal(BRACKETED_PASTE_ON);
    choose_colours();
    load_terminfo_keys();
    for (int c = 0; c < 256; ++c) {
        const wchar_t glyph = cp437_glyph(static_cast<unsigned char>(c));
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        can_show_[c] = std::wcrtomb(bytes, glyph, &state) != static_cast<std::size_t>(-1) &&
                       ::wcwidth(glyph) == 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_window_change;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
}

TerminalView::~TerminalView() {
    close();
}

void TerminalView::close() {
    if (!open_) return;
    // A terminal without an alternate screen (vt100) keeps what was drawn: the status line's row
    // is cleared, and the cursor left below the screen's last row, where the shell goes on.
    const char* alternate = tigetstr(const_cast<char*>("smcup"));
    if (alternate == nullptr || alternate == reinterpret_cast<char*>(-1)) {
        attrset(A_NORMAL);
        if (LINES > STATUS_ROW) {
            move(STATUS_ROW, 0);
            clrtoeol();
        }
        move(std::min(LINES - 1, STATUS_ROW), 0);
        refresh();
    }
    curs_set(1);
    send_to_terminal(BRACKETED_PASTE_OFF);
    endwin();
    if (screen_ != nullptr) delscreen(screen_);
    screen_ = nullptr;
    open_ = false;
}

void TerminalView::choose_colours() {
    if (!has_colors()) {
        mode_ = ColourMode::Monochrome;
        emphasis_ = (termattrs() & A_BOLD) ? A_BOLD : A_UNDERLINE;
        return;
    }
    start_color();
    const bool direct = tigetflag("RGB") > 0 || COLORS >= 0x1000000;
    if (direct) {
        mode_ = ColourMode::Exact;
    } else if (COLORS >= 256 && can_change_color() && colourterm_says_truecolor()) {
        // Colours 16-31 become the VGA's own; endwin gives the terminal its palette back.
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t rgb = VGA_RGB[i];
            init_color(static_cast<short>(16 + i),
                       static_cast<short>(((rgb >> 16) & 0xFF) * 1000 / 255),
                       static_cast<short>(((rgb >> 8) & 0xFF) * 1000 / 255),
                       static_cast<short>((rgb & 0xFF) * 1000 / 255));
        }
        mode_ = ColourMode::Exact;
        redefined_palette_ = true;
    } else if (COLORS >= 256) {
        mode_ = ColourMode::Xterm256;
    } else if (COLORS >= 16) {
        mode_ = ColourMode::Sixteen;
    } else {
        mode_ = ColourMode::Eight;
    }
}

void TerminalView::load_terminfo_keys() {
    for (const auto& key : TERMINFO_KEYS) {
        char* s = tigetstr(const_cast<char*>(key.capability));
        if (s == nullptr || s == reinterpret_cast<char*>(-1)) continue;
        decoder_.add_sequence(s, key.code);
    }
}

int TerminalView::pair_of(int fg, int bg) {
    auto found = pairs_.find({fg, bg});
    if (found != pairs_.end()) return found->second;
    const int pair = static_cast<int>(pairs_.size()) + 1;
    if (pair >= COLOR_PAIRS) return 0;
    int cf = 0, cb = 0;
    if (mode_ == ColourMode::Exact && redefined_palette_) {
        cf = 16 + fg;
        cb = 16 + bg;
    } else {
        const TerminalPair p = terminal_pair(fg, bg, mode_);
        cf = p.fg;
        cb = p.bg;
    }
    init_extended_pair(pair, cf, cb);
    pairs_[{fg, bg}] = pair;
    return pair;
}

bool TerminalView::too_small() const {
    return LINES < machine::SCREEN_ROWS || COLS < machine::SCREEN_COLUMNS;
}

void TerminalView::take_resize() {
    if (!resized) return;
    resized = 0;
    struct winsize ws {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    force_redraw_ = true;
    if (last_screen_) update(*last_screen_);
}

void TerminalView::draw_status_line() {
    if (LINES <= STATUS_ROW) return;
    const int width = COLS - 1;
    const io::Notice& notice = notice_.at(now_ms());
    const std::wstring text = !wait_notice_.empty() ? fit_notice(wait_notice_, width)
                              : !notice.empty()     ? fit_notice(notice, width)
                                                    : fit_status(status_line_, page_text(), width);
    attrset(A_NORMAL);
    move(STATUS_ROW, 0);
    clrtoeol();
    mvaddnwstr(STATUS_ROW, 0, text.c_str(), static_cast<int>(text.size()));
}

void TerminalView::draw_notice_on_last_row(const machine::TextScreen& screen) {
    // No row for the status line (exactly 25 rows, the Linux console): a notice still shows, on
    // the program's row 25 where it is blank, in reverse video. The program's cells come back
    // as they are at the next redraw, when the notice goes or the row is written.
    const io::Notice& notice = !wait_notice_.empty() ? wait_notice_ : notice_.at(now_ms());
    if (notice.empty()) return;
    std::vector<bool> blank;
    for (int col = 1; col <= machine::SCREEN_COLUMNS; ++col) {
        const machine::Cell& c = screen.cell(col, machine::SCREEN_ROWS);
        blank.push_back(c.ch == ' ' || c.ch == 0);
    }
    const auto [start, length] = longest_blank_run(blank);
    constexpr int LEAST = 12;  // fewer columns say nothing useful
    if (length < LEAST) return;
    const int last_cell = machine::SCREEN_ROWS == LINES && start + length == COLS ? 1 : 0;
    const std::wstring text = fit_notice(notice, length - last_cell);
    attrset(A_REVERSE);
    mvaddnwstr(machine::SCREEN_ROWS - 1, start, text.c_str(), static_cast<int>(text.size()));
    attrset(A_NORMAL);
}

void TerminalView::expire_notice() {
    // A passing notice that has had its time gives the line back to the port and its files, or
    // to the news that waited behind it.
    if (notice_.at(now_ms()) == drawn_notice_) return;
    drawn_notice_ = notice_.at(now_ms());
    force_redraw_ = true;
    if (last_screen_) update(*last_screen_);
}

std::string TerminalView::page_text() const {
    if (held_lines_ > 0)
        return "sheet in the printer, " + std::to_string(held_lines_) +
               (held_lines_ == 1 ? " line" : " lines");
    return last_page_.empty() ? std::string() : "last page " + last_page_;
}

void TerminalView::redraw(const machine::TextScreen& screen) {
    if (too_small()) {
        erase();
        attrset(A_NORMAL);
        const std::vector<std::string> lines = too_small_lines(COLS, LINES, wait_notice_.text());
        for (std::size_t i = 0; i < lines.size(); ++i)
            mvaddnstr(static_cast<int>(i), 0, lines[i].c_str(), static_cast<int>(lines[i].size()));
        curs_set(0);
        refresh();
        return;
    }
    for (int row = 1; row <= machine::SCREEN_ROWS; ++row) {
        for (int col = 1; col <= machine::SCREEN_COLUMNS; ++col) {
            const machine::Cell& c = screen.cell(col, row);
            attr_t attrs = A_NORMAL;
            int pair = 0;
            if (mode_ == ColourMode::Monochrome) {
                if (c.reverse) attrs = A_REVERSE;
                // A warning stands out as it does on a VGA in red: bold, or underlined.
                if (is_warning_pair(c.fg, c.bg)) attrs |= emphasis_;
            } else {
                pair = pair_of(c.fg & 15, c.bg & 15);
                if (mode_ == ColourMode::Eight && (c.fg & 8)) attrs = A_BOLD;
            }
            if (can_show_[c.ch]) {
                wchar_t glyph[2] = {cp437_glyph(c.ch), L'\0'};
                cchar_t cc;
                setcchar(&cc, glyph, attrs, 0, &pair);
                mvadd_wch(row - 1, col - 1, &cc);
            } else {
                wchar_t glyph[2] = {static_cast<wchar_t>(cp437_stand_in(c.ch)), L'\0'};
                cchar_t cc;
                setcchar(&cc, glyph, attrs, 0, &pair);
                mvadd_wch(row - 1, col - 1, &cc);
            }
        }
    }
    // Nothing of an earlier size stays beside or below the screen (the too-small message).
    if (COLS > machine::SCREEN_COLUMNS) {
        attrset(A_NORMAL);
        for (int row = 0; row < machine::SCREEN_ROWS; ++row) {
            move(row, machine::SCREEN_COLUMNS);
            clrtoeol();
        }
    }
    draw_status_line();
    if (LINES > STATUS_ROW + 1) {
        move(STATUS_ROW + 1, 0);
        clrtobot();
    }
    if (LINES <= STATUS_ROW) draw_notice_on_last_row(screen);
    curs_set(screen.cursor_visible() ? 1 : 0);
    move(screen.cursor_row() - 1, screen.cursor_column() - 1);
    refresh();
}

void TerminalView::update(const machine::TextScreen& screen) {
    if (!open_) return;
    take_resize();
    if (!force_redraw_ && &screen == last_screen_ && screen.generation() == drawn_generation_)
        return;
    last_screen_ = &screen;
    redraw(screen);
    drawn_generation_ = screen.generation();
    force_redraw_ = false;
}

void TerminalView::set_notice(io::Notice notice, bool lasting) {
    notice_.set(std::move(notice), lasting, now_ms());
    drawn_notice_ = notice_.at(now_ms());
    force_redraw_ = true;
    if (last_screen_) update(*last_screen_);
}

void TerminalView::set_wait_notice(io::Notice notice) {
    if (notice == wait_notice_) return;
    wait_notice_ = std::move(notice);
    force_redraw_ = true;
    if (last_screen_) update(*last_screen_);
}

void TerminalView::set_last_page(const std::string& path) {
    auto slash = path.rfind('/');
    last_page_ = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string name = io::shown_text(last_page_);
    const std::string dir = slash == std::string::npos
                                ? "."
                                : io::shown_text(io::with_home_as_tilde(path.substr(0, slash)));
    // Said on every size: an 80x25 terminal has no status line to name the last page on.
    notice_.news({name + " written to " + dir, name + " written", "page written"}, now_ms());
    force_redraw_ = true;
    if (last_screen_) update(*last_screen_);
}

void TerminalView::set_held_sheet(int lines) {
    if (lines == held_lines_) return;
    held_lines_ = lines;
    force_redraw_ = true;
    if (last_screen_) update(*last_screen_);
}

void TerminalView::deliver(const DecodedKey& key) {
    switch (key.kind) {
        case DecodedKey::Interrupt:
            if (stop_) stop_(SIGINT);
            break;
        case DecodedKey::Quit:
            if (stop_) stop_(SIGQUIT);
            break;
        case DecodedKey::Suspend:
            set_notice("Ctrl+Z is ignored: a printer exchange cannot be suspended (Ctrl+C stops)");
            break;
        case DecodedKey::Bios:
            // The program waits until it can be seen; only the stop keys count meanwhile, and
            // Esc where it ends a wait for the printer (the size message says so).
            if (!too_small() || (!wait_notice_.empty() && key.code == PC_ESC_KEY))
                typed_.push(key.code);
            break;
    }
}

void TerminalView::read_available(int wait_ms) {
    std::vector<DecodedKey> keys;
    const int expiry = decoder_.ms_until_expiry(now_ms());
    if (expiry >= 0 && (wait_ms < 0 || expiry < wait_ms)) wait_ms = expiry;
    if (input_ended_) {
        ::poll(nullptr, 0, wait_ms);  // nothing more will come: a wait still waits
    } else {
        struct pollfd pfd {
            STDIN_FILENO, POLLIN, 0
        };
        int ready = ::poll(&pfd, 1, wait_ms);
        if (ready > 0) {
            // No more bytes than the queue has room for keys (a byte gives a key at most): a
            // burst waits in the terminal while the program reads, and no key it would read is
            // dropped. A full queue still reads, so that Ctrl+C is seen while the program reads
            // no keys; what it then cannot keep is dropped, and counted.
            const std::size_t room = KeyQueue::MAX - std::min(typed_.size(), KeyQueue::MAX);
            char bytes[READ_CHUNK];
            const std::size_t want = room > 0 ? std::min(room, sizeof bytes) : sizeof bytes;
            ssize_t n = ::read(STDIN_FILENO, bytes, want);
            if (n > 0) {
                decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(n)), now_ms(), keys);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The terminal's input has ended (hung up, or closed): as SIGHUP.
                input_ended_ = true;
                if (stop_) stop_(SIGHUP);
            }
        }
    }
    decoder_.expire(now_ms(), keys);
    for (const auto& k : keys) deliver(k);
    // Keys the queue could not take are said as a PC says them: a beep, and their count.
    if (const std::size_t dropped = typed_.take_dropped(); dropped > 0 && open_) {
        ::beep();
        dropped_total_ += dropped;
        set_notice(std::to_string(dropped_total_) + (dropped_total_ == 1 ? " key" : " keys") +
                   " typed ahead dropped so far: the keyboard buffer was full");
    }
    expire_notice();
}

void TerminalView::drop_typed_keys() {
    typed_.clear();
    if (!open_ || input_ended_) return;
    for (int reads = 0; reads < 64; ++reads) {  // bounded: a terminal that keeps sending
        struct pollfd pfd {
            STDIN_FILENO, POLLIN, 0
        };
        if (::poll(&pfd, 1, 0) <= 0) break;
        char bytes[READ_CHUNK];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) break;
        std::vector<DecodedKey> keys;
        decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(n)), now_ms(), keys);
        for (const auto& k : keys)
            if (k.kind != DecodedKey::Bios) deliver(k);
    }
    typed_.clear();
}

void TerminalView::read_keys(std::deque<std::uint16_t>& buffer, int wait_ms, std::size_t slots) {
    if (!open_) return;
    take_resize();
    read_available(typed_.empty() ? wait_ms : 0);
    typed_.hand_over(buffer, slots);
}

void TerminalKeys::poll(std::deque<std::uint16_t>& buffer, bool waiting) {
    view_.read_keys(buffer, waiting ? WAIT_SLICE_MS : 0, machine::BIOS_KEY_BUFFER_SLOTS);
}

}  // namespace terminal
