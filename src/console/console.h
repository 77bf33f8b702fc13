// SPDX-License-Identifier: MIT
// Screen conventions, centred texts, keyboard input and the two input controls shared by every
// screen. Everything goes through the console stream or the console library's direct writes.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace vudovo {

using KeyCode = std::uint16_t;

constexpr KeyCode KEY_ESC = 0x011B;
constexpr KeyCode KEY_ENTER = 0x1C0D;
constexpr KeyCode KEY_UP = 0x4800;
constexpr KeyCode KEY_DOWN = 0x5000;
constexpr KeyCode KEY_SPACE = 0x3920;
constexpr KeyCode KEY_CTRL_J = 0x240A;

constexpr int HELP_ROW = 21;

constexpr const char* BOOT_BANNER =
    "<*><*><*>  RUVIZ Inkjet Printer Service Program boot process  <*><*><*>";
constexpr const char* BLANK_LINE =
    "                                                                               ";

constexpr const char* HELP_QUIT_SELECT = "Esc:Quit  Up/Down arrows:Select  Enter:OK";
constexpr const char* HELP_PREVIOUS_SELECT = "Esc:Previous  Up/Down arrows:Select  Enter:OK";
constexpr const char* HELP_PREVIOUS_ENTER = "Esc:Previous                  Enter:OK";
constexpr const char* HELP_PREVIOUS = "Esc:Previous";
constexpr const char* HELP_QUIT = "Esc:Quit";

// Formatted output to a DOS handle, as one write: "%c" of 0 writes the byte 00.
int handle_vprintf(int handle, const char* format, va_list args);
// Formatted output to the console stream (standard output).
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes a text unchanged to the console stream.
void console_puts(const char* text);

// Stream control sequences of the ANSI console driver.
void clear_screen();             // ESC "[2J"
void hide_cursor();              // ESC "[>5h"
void show_cursor();              // ESC "[>5l"
void set_colour(int n);          // ESC "[1;3%dm"
void set_background(int n);      // ESC "[4%dm"
void set_colours(int n, int m);  // ESC "[1;3%d;4%dm"
void set_highlight(int n);       // ESC "[7;3%dm"
void reset_colours();            // ESC "[1;37;40m"

// Direct-write colour pairs of the notices.
void set_notice_red_on_white();
void set_notice_blue_on_light_cyan();

// Colour 5, the help text centred on HELP_ROW.
void show_help_line(const char* text);
// Colour 6, the program's banner centred on row 3, on every service page.
void show_service_banner();

void print_centered(const char* text, int row);
void print_pair_centered(const char* first, const char* second, int row);
void put_centered(const char* text, int row);
int menu_column(const char* const* list, int count);

bool key_available();
void discard_pending_keys();
void flush_keyboard();
KeyCode get_key();
void wait_for_esc();

int run_menu(int column, int first_row, const char* const* list, int count, int text_colour,
             int background_colour);
int select_value(int minimum, int maximum, int column, int row, int start);

}  // namespace vudovo
