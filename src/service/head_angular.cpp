// SPDX-License-Identifier: MIT
// Head angular adjustment: prints pattern 8 and feeds it out. The two carriage items are held
// but the menu offers the first item only.
#include "commands/commands.h"
#include "commands/frames.h"
#include "console/console.h"
#include "link/port.h"
#include "patterns/patterns.h"
#include "platform/platform.h"
#include "service/service.h"

namespace vudovo {

namespace {

// Initialises the printer once on entry, then loops on a menu that prints the pattern after a
// confirmation. The two carriage functions are separate from that loop and drive the paper feed
// and carriage motors as a matched pair, one undoing the other.
constexpr const char* HEAD_ANGULAR_ITEMS[] = {
    "Print the head angular adjustment pattern",
    "Move the carriage to the head angular adjustment position",
    "Return the carriage to the home position",
};
constexpr int FEED_OUT_LINES = 20;
constexpr int CR_MOTOR_P1 = 6;
constexpr int CR_MOTOR_P3 = 150;
constexpr int PF_MOTOR_P1 = 4;
constexpr int PF_MOTOR_P3 = 154;

void print_head_angular_item() {
    clear_screen();
    set_colour(7);
    print_centered("Print the Head Angular Adjustment pattern", 10);
    show_help_line(HELP_PREVIOUS_ENTER);
    reset_colours();
    // Esc leaves before any pattern data has been sent.
    if (wait_enter_or_esc() == KEY_ESC) return;
    clear_screen();
    set_colour(7);
    print_centered("The Head Angular Adjustment pattern is now printing.", 10);
    platform::pause_ms(2000);
    print_head_angular_pattern();
    // Moves the paper on by 20 lines after the pattern instead of ejecting it with a form feed.
    send_line_feeds(FEED_OUT_LINES);
}

void draw_carriage_page() {
    clear_screen();
    show_help_line(HELP_PREVIOUS_ENTER);
}

}  // namespace

// Drives the PF motor first and the CR motor second, with 0 as the middle argument for both.
void move_carriage_to_adjustment_position() {
    draw_carriage_page();
    pf_motor_drive(PF_MOTOR_P1, 0, PF_MOTOR_P3);
    platform::pause_ms(100);
    cr_motor_drive(CR_MOTOR_P1, 0, CR_MOTOR_P3);
}

// Mirrors the move out: the CR motor goes first, then PF, with 1 as the middle argument and the
// other two unchanged. A change to the constants therefore affects both directions alike.
void return_carriage_home() {
    draw_carriage_page();
    cr_motor_drive(CR_MOTOR_P1, 1, CR_MOTOR_P3);
    platform::pause_ms(100);
    pf_motor_drive(PF_MOTOR_P1, 1, PF_MOTOR_P3);
}

void head_angular_adjustment() {
    hide_cursor();
    send_initialize();
    for (;;) {
        clear_screen();
        flush_keyboard();
        set_colour(3);
        print_centered("Head Angular Adjustment", 5);
        show_help_line(HELP_PREVIOUS_ENTER);
        reset_colours();
        // The count of 1 hides the other two array entries, so 0 and KEY_ESC are the results
        // handled below.
        int k = run_menu(menu_column(HEAD_ANGULAR_ITEMS, 1), 10, HEAD_ANGULAR_ITEMS, 1, 7, 0);
        if (k == KEY_ESC) return;
        if (k == 0) print_head_angular_item();
    }
}

}  // namespace vudovo
