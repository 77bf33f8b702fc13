/*
 * Shows a text screen through ncurses and turns terminal keys into BIOS key codes. update skips a
 * screen that has not changed and otherwise has redraw paint all its cells, with pair_of choosing
 * the colours. read_keys drains the waiting input through bios_key_code into the caller's queue,
 * and also handles a resize by drawing the last screen again. The constructor starts curses mode;
 * after close, update and read_keys do nothing.
 */
#include "host/terminal_view.h"

#include <ncurses.h>

#include <cwchar>

#include "host/cp437.h"

namespace host {

namespace {

// Function keys send sequences that begin with Esc, so ncurses waits this long before it reports
// Esc as a key of its own.
constexpr int ESCAPE_DELAY_MS = 25;
// Indexed by the low three bits of a PC colour. The two orders differ: blue is 1 on the PC but 4
// in curses, and red the reverse.
constexpr int PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Scan codes of the US keyboard for the printable ASCII characters.
std::uint8_t scan_code_of(int ch) {
    // Neighbouring keys in a row have consecutive scan codes, so a code is the row's first plus
    // the position: 'j' and 'J' are at position 6 of the third row, 1Eh + 6 = 24h. Each SHIFTED
    // row must be as long as its ROWS row, whose end stops the loop.
    static constexpr const char* ROWS[] = {
        "1234567890-=",  // 02..0D
        "qwertyuiop[]",  // 10..1B
        "asdfghjkl;'`",  // 1E..29
        "\\zxcvbnm,./",  // 2B..35
    };
    static constexpr const char* SHIFTED[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                              "|ZXCVBNM<>?"};
    static constexpr std::uint8_t FIRST[] = {0x02, 0x10, 0x1E, 0x2B};
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; ROWS[r][i] != '\0'; ++i) {
            if (ROWS[r][i] == ch || SHIFTED[r][i] == ch)
                return static_cast<std::uint8_t>(FIRST[r] + i);
        }
    }
    return 0;
}

}  // namespace

// The switch must come before the Ctrl+letter range: Tab, Enter and Backspace are also 9, 13 and
// 8, and 8 would otherwise become Ctrl+H (2308h) instead of 0E08h.
std::uint16_t bios_key_code(int key) {
    switch (key) {
        case KEY_UP:
            return 0x4800;
        case KEY_DOWN:
            return 0x5000;
        case KEY_LEFT:
            return 0x4B00;
        case KEY_RIGHT:
            return 0x4D00;
        case KEY_HOME:
            return 0x4700;
        case KEY_END:
            return 0x4F00;
        case KEY_PPAGE:
            return 0x4900;
        case KEY_NPAGE:
            return 0x5100;
        case KEY_IC:
            return 0x5200;
        case KEY_DC:
            return 0x5300;
        case KEY_ENTER:
        case '\r':
            return 0x1C0D;
        case 27:
            return 0x011B;
        case ' ':
            return 0x3920;
        case '\t':
            return 0x0F09;
        case KEY_BACKSPACE:
        case 127:
        case '\b':
            return 0x0E08;
        default:
            break;
    }
    // F1 gives 3B00h and F10 gives 4400h; the low byte is 0 because these keys have no character.
    if (key >= KEY_F(1) && key <= KEY_F(10))
        return static_cast<std::uint16_t>((0x3B + key - KEY_F(1)) << 8);
    if (key >= 1 && key <= 26) {
        // Ctrl+letter: the letter's scan code, the control character (Ctrl+J is 240Ah).
        return static_cast<std::uint16_t>((scan_code_of('a' + key - 1) << 8) | key);
    }
    if (key > ' ' && key < 127) {
        std::uint8_t scan = scan_code_of(key);
        if (scan != 0) return static_cast<std::uint16_t>((scan << 8) | key);
    }
    return 0;
}

TerminalView::TerminalView(std::string status_line) : status_line_(std::move(status_line)) {
    set_escdelay(ESCAPE_DELAY_MS);
    initscr();
    open_ = true;
    // Ctrl+C arrives as key 3 (2E03h for the program) and raises no signal.
    raw();
    noecho();
    nonl();  // Enter gives CR, Ctrl+J gives LF
    keypad(stdscr, TRUE);
    if (has_colors()) {
        start_color();
        // pair_of numbers its pairs up to 1 + 15 * 16 + 15 = 256, so at least 257 must exist,
        // counting pair 0.
        sixteen_colours_ = COLORS >= 16 && COLOR_PAIRS > 256;
    }
}

TerminalView::~TerminalView() {
    close();
}

void TerminalView::close() {
    if (!open_) return;
    // redraw may have hidden the cursor.
    curs_set(1);
    endwin();
    open_ = false;
}

short TerminalView::pair_of(int fg, int bg) {
    if (!has_colors()) return 0;
    int cf, cb;
    if (sixteen_colours_) {
        cf = PC_TO_CURSES[fg & 7] + (fg & 8);
        cb = PC_TO_CURSES[bg & 7] + (bg & 8);
        // Pair 0 is the terminal's default and cannot be used, hence the 1. White (15) on blue (1)
        // is pair 242.
        short pair = static_cast<short>(1 + (fg & 15) * 16 + (bg & 15));
        init_pair(pair, static_cast<short>(cf), static_cast<short>(cb));
        return pair;
    }
    // Eight colours: bright foregrounds become bold, bright backgrounds their dark colour.
    cf = PC_TO_CURSES[fg & 7];
    cb = PC_TO_CURSES[bg & 7];
    // Light and dark shades of one colour would be the same: keep the text readable.
    if (cf == cb && (fg & 15) != (bg & 15)) cf = (cb == COLOR_WHITE) ? COLOR_BLACK : COLOR_WHITE;
    short pair = static_cast<short>(1 + (fg & 7) * 8 + (bg & 7));
    init_pair(pair, static_cast<short>(cf), static_cast<short>(cb));
    return pair;
}

bool TerminalView::too_small() const {
    return LINES < machine::SCREEN_ROWS || COLS < machine::SCREEN_COLUMNS;
}

void TerminalView::redraw(const machine::TextScreen& screen) {
    if (too_small()) {
        erase();
        mvprintw(0, 0, "The terminal is %dx%d; vudovo-service needs 80x25.", COLS, LINES);
        mvprintw(1, 0, "Please make it larger.");
        curs_set(0);
        refresh();
        return;
    }
    for (int row = 1; row <= machine::SCREEN_ROWS; ++row) {
        for (int col = 1; col <= machine::SCREEN_COLUMNS; ++col) {
            // Cells count from 1 and take the column first; curses counts from 0 and takes the row
            // first.
            const machine::Cell& c = screen.cell(col, row);
            wchar_t glyph[2] = {cp437_glyph(c.ch), L'\0'};
            attr_t attrs = (!sixteen_colours_ && (c.fg & 8)) ? A_BOLD : A_NORMAL;
            cchar_t cc;
            setcchar(&cc, glyph, attrs, pair_of(c.fg, c.bg), nullptr);
            mvadd_wch(row - 1, col - 1, &cc);
        }
    }
    // The status line needs a 26th row and is left out on a terminal of exactly 25.
    if (LINES > machine::SCREEN_ROWS) {
        move(machine::SCREEN_ROWS, 0);
        clrtoeol();
        attrset(A_NORMAL);
        mvaddnstr(machine::SCREEN_ROWS, 0, status_line_.c_str(), COLS - 1);
    }
    curs_set(screen.cursor_visible() ? 1 : 0);
    // Painting moves the cursor, so it is placed last.
    move(screen.cursor_row() - 1, screen.cursor_column() - 1);
    refresh();
}

void TerminalView::update(const machine::TextScreen& screen) {
    if (!open_) return;
    if (!force_redraw_ && &screen == last_screen_ && screen.generation() == drawn_generation_)
        return;
    redraw(screen);
    // Only the address is kept, and read_keys draws from it after a resize, so the screen must
    // outlive later reads.
    last_screen_ = &screen;
    drawn_generation_ = screen.generation();
    force_redraw_ = false;
}

void TerminalView::read_keys(std::deque<std::uint16_t>& buffer, int wait_ms) {
    if (!open_) return;
    timeout(wait_ms);
    for (int key = getch(); key != ERR; key = getch()) {
        // Only the first getch may block; the rest take what is already waiting.
        timeout(0);
        if (key == KEY_RESIZE) {
            // The screen's generation has not changed, so without this update would return without
            // drawing.
            force_redraw_ = true;
            if (last_screen_) update(*last_screen_);
            continue;
        }
        if (too_small()) continue;  // the program waits until it can be seen
        std::uint16_t code = bios_key_code(key);
        if (code != 0) buffer.push_back(code);
    }
}

void TerminalKeys::poll(std::deque<std::uint16_t>& buffer, bool waiting) {
    view_.read_keys(buffer, waiting ? WAIT_SLICE_MS : 0);
}

}  // namespace host
