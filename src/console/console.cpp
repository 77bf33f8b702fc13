// SPDX-License-Identifier: MIT
// Screen conventions, centred texts and keyboard input. Texts are written literally: a per cent
// sign in a centred text is output unchanged.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace vudovo {

namespace {

// Centred texts start at this column less half their length, with the half rounded down: 5
// characters start at 38 and 80 at column 0. From 82 characters on, the column would be negative.
constexpr int CENTRE_COLUMN = 40;
constexpr int FORMAT_BUFFER_SIZE = 256;

constexpr const char* SERVICE_BANNER =
    "***********  Revur VUDOVO 710  SERVICE PROGRAM  Version 1.1  **********";

int length_of(const char* text) {
    return static_cast<int>(std::strlen(text));
}

}  // namespace

int handle_vprintf(int handle, const char* format, va_list args) {
    char buffer[FORMAT_BUFFER_SIZE];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return -1;
    // vsnprintf returns the length the whole text needed, not what it stored. A 300-character
    // result is cut to the 255 bytes held before the terminating null, so the write stays inside
    // the buffer.
    if (n >= FORMAT_BUFFER_SIZE) n = FORMAT_BUFFER_SIZE - 1;
    return platform::dos_write(handle, buffer, static_cast<std::size_t>(n));
}

int console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = handle_vprintf(platform::STDOUT_HANDLE, format, args);
    va_end(args);
    return n;
}

void console_puts(const char* text) {
    platform::dos_write(platform::STDOUT_HANDLE, text, std::strlen(text));
}

void clear_screen() {
    console_puts("\x1b[2J");
}
void hide_cursor() {
    console_puts("\x1b[>5h");
}
void show_cursor() {
    console_puts("\x1b[>5l");
}
void set_colour(int n) {
    console_printf("\x1b[1;3%dm", n);
}
void set_background(int n) {
    console_printf("\x1b[4%dm", n);
}
void set_colours(int n, int m) {
    console_printf("\x1b[1;3%d;4%dm", n, m);
}
void set_highlight(int n) {
    // The 7 selects reverse video, so colour n appears behind the letters.
    console_printf("\x1b[7;3%dm", n);
}
void reset_colours() {
    console_puts("\x1b[1;37;40m");
}

void set_notice_red_on_white() {
    // Direct writes use the PC text palette, where 4 is red and 1 is blue. The ANSI digits of
    // set_colour have these two the other way round, so the numbers can't be exchanged.
    platform::console_set_background_colour(15);
    platform::console_set_text_colour(4);
}

void set_notice_blue_on_light_cyan() {
    platform::console_set_background_colour(11);
    platform::console_set_text_colour(1);
}

void show_help_line(const char* text) {
    // Colour 5 stays in force afterwards; unlike show_service_banner, nothing here resets it.
    set_colour(5);
    print_centered(text, HELP_ROW);
}

void show_service_banner() {
    set_colour(6);
    print_centered(SERVICE_BANNER, 3);
    reset_colours();
}

void print_centered(const char* text, int row) {
    platform::console_goto(CENTRE_COLUMN - length_of(text) / 2, row);
    console_puts(text);
}

void print_pair_centered(const char* first, const char* second, int row) {
    // Both lengths are added before halving, so the pair is centred as one text: lengths 3 and 5
    // start at 36, and the second follows at 39.
    platform::console_goto(CENTRE_COLUMN - (length_of(first) + length_of(second)) / 2, row);
    console_puts(first);
    console_puts(second);
}

void put_centered(const char* text, int row) {
    platform::console_goto(CENTRE_COLUMN - length_of(text) / 2, row);
    platform::console_write_direct(text);
}

int menu_column(const char* const* list, int count) {
    // The first entry is read before the loop, so the list must hold at least one.
    int widest = length_of(list[0]);
    for (int i = 1; i < count; ++i) {
        if (length_of(list[i]) > widest) widest = length_of(list[i]);
    }
    // One column serves the whole list, which keeps its entries left-aligned: widths 10 and 14
    // give 33.
    return CENTRE_COLUMN - widest / 2;
}

bool key_available() {
    return platform::dos_input_status() != 0;
}

void discard_pending_keys() {
    platform::dos_flush_input();
}

void flush_keyboard() {
    if (key_available()) discard_pending_keys();
}

KeyCode get_key() {
    // Polls until a key is waiting, so this doesn't return without one.
    while (!platform::bios_key_waiting()) {
    }
    return platform::bios_key_read();
}

void wait_for_esc() {
    // Keys typed earlier are dropped first, so an old Esc can't end the wait. Other keys are read
    // and ignored.
    flush_keyboard();
    while (get_key() != KEY_ESC) {
    }
}

}  // namespace vudovo
