// SPDX-License-Identifier: MIT
// The list menu and the numeric value selector that every choosing screen shares.
#include "console/console.h"
#include "platform/platform.h"

namespace vudovo {

namespace {

void draw_entry(int column, int row, const char* text) {
    platform::console_goto(column, row);
    console_puts(text);
}

}  // namespace

// Returns the 0-based index of the chosen entry, or the key code itself for Esc (283) and Ctrl-J
// (9226), so a list has to stay shorter than 284 entries for the results to be told apart. Entry 0
// is drawn highlighted without a look at count, so count must be at least 1.
int run_menu(int column, int first_row, const char* const* list, int count, int text_colour,
             int background_colour) {
    set_colour(text_colour);
    set_background(background_colour);
    for (int i = 0; i < count; ++i) draw_entry(column, first_row + i, list[i]);
    platform::console_goto(column, first_row);
    set_highlight(text_colour);
    console_puts(list[0]);
    set_colours(text_colour, background_colour);

    // With first_row 5 and count 4 the entries fill rows 5 to 8, and Down on row 8 goes back to
    // entry 0.
    const int last_row = first_row + count - 1;
    int current = 0;
    int result = 0;
    for (;;) {
        KeyCode key = get_key();
        if (key == KEY_ESC) {
            result = KEY_ESC;
            break;
        }
        if (key == KEY_ENTER) {
            result = current;
            break;
        }
        if (key == KEY_CTRL_J) {
            result = KEY_CTRL_J;
            break;
        }
        if (key == KEY_DOWN || key == KEY_SPACE) {
            set_colours(text_colour, background_colour);
            draw_entry(column, first_row + current, list[current]);
            // The wrap test is made on the row read back after the plain redraw.
            current = (platform::console_row() == last_row) ? 0 : current + 1;
            set_highlight(text_colour);
            draw_entry(column, first_row + current, list[current]);
        } else if (key == KEY_UP) {
            set_colours(text_colour, background_colour);
            draw_entry(column, first_row + current, list[current]);
            // The plain redraw must leave the cursor on the entry's own row: a text with a
            // newline, or one that runs over the screen's edge, would upset this test.
            current = (platform::console_row() == first_row) ? count - 1 : current - 1;
            set_highlight(text_colour);
            draw_entry(column, first_row + current, list[current]);
        }
    }
    set_colours(text_colour, background_colour);
    return result;
}

// Returns the value, or KEY_ESC (283), so the range must not contain 283. The limits are tested by
// equality, which means start has to lie between minimum and maximum. The value does not wrap at
// either end.
int select_value(int minimum, int maximum, int column, int row, int start) {
    int value = start;
    platform::console_goto(column, row);
    console_printf("%3d", value);
    for (;;) {
        KeyCode key = get_key();
        if (key == KEY_ESC) return KEY_ESC;
        if (key == KEY_ENTER) return value;
        if (key == KEY_UP) {
            if (value != maximum) value = value + 1;
        } else if (key == KEY_DOWN) {
            if (value != minimum) value = value - 1;
        } else {
            continue;
        }
        // The fixed width of three overwrites the old number in place: going from 100 to 99 prints
        // a blank before 99.
        platform::console_goto(column, row);
        console_printf("%3d", value);
    }
}

}  // namespace vudovo
