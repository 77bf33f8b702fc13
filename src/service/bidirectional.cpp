// SPDX-License-Identifier: MIT
// Bi-directional adjustment at 20 IPS: prints pattern 10 for the present value and its two
// neighbours, writes a new value, shows the present one. The value lives in the printer.
#include "commands/frames.h"
#include "console/console.h"
#include "link/port.h"
#include "patterns/patterns.h"
#include "platform/platform.h"
#include "service/service.h"

namespace vudovo {

namespace {

// Runs a three-item menu in which each choice opens its own screen and then returns to the redrawn
// menu. No screen hands a value to another: each one reads the adjustment byte from the printer's
// EEPROM when it starts. Printing the patterns changes the setting only for a while and puts it
// back, whereas the adjust screen leaves a new value behind.
constexpr const char* BIDI_ITEMS[] = {
    "Print the Bi-D adjustment pattern",
    "Adjust",
    "Check present adjustment data",
};
constexpr const char* SPEED_LABEL = "20IPS";
constexpr int BID_MODE_20IPS = 0;
constexpr int PATTERN_OFFSETS[] = {-2, 0, 2};
constexpr int FORM_FEED = 0x0C;
constexpr int BLINK_STEPS = 5;

// Both limits count as valid; a value beyond one of them becomes that limit.
int clamp_to_adjustment_range(int value) {
    if (value < BIDI_ADJUST_MIN) return BIDI_ADJUST_MIN;
    if (value > BIDI_ADJUST_MAX) return BIDI_ADJUST_MAX;
    return value;
}

}  // namespace

void print_bidi_adjustment_patterns() {
    clear_screen();
    print_centered("Print the Bi-d adjustment pattern for present data", 9);
    print_centered("20IPS : present data-2, present data, present data+2", 11);
    show_help_line(HELP_PREVIOUS_ENTER);
    reset_colours();
    if (wait_enter_or_esc() == KEY_ESC) return;
    clear_screen();
    set_colour(7);
    print_centered("Bi-d pattern is being printed out now.", 10);
    // Read once before the loop, because the loop overwrites the setting. With 3 present, the
    // writes are 1, 3, 5 and finally 3 again.
    int present = eeprom_read(EE_BID_ADJUSTMENT);
    platform::pause_ms(100);
    for (int offset : PATTERN_OFFSETS) {
        // The write must come before the check pattern, so that the pattern is printed with the
        // value it is labelled with.
        bid_write(BID_MODE_20IPS, present + offset);
        print_bidi_check(present + offset);
    }
    // The last pass leaves present + 2 in force; this puts the starting value back.
    bid_write(BID_MODE_20IPS, present);
    platform::pause_ms(200);
    send_byte(FORM_FEED);
}

void show_present_bidi_value() {
    clear_screen();
    set_colour(3);
    print_centered("Reading out present Bi-d adjustment value", 5);
    reset_colours();
    show_help_line(HELP_PREVIOUS);
    reset_colours();
    platform::console_goto(35, 11);
    // The plus flag shows a sign on zero and positive values too: 3 appears as +3, 0 as +0.
    console_printf("20 IPS = %+2d", eeprom_read(EE_BID_ADJUSTMENT));
    reset_colours();
    wait_for_esc();
}

void adjust_bidirectional() {
    clear_screen();
    set_colour(3);
    platform::console_goto(28, 5);
    console_printf("%s Bi-D Adjustment", SPEED_LABEL);
    reset_colours();
    print_centered("Select an adjustment value with the Up/Down arrow keys.", 10);
    show_help_line(HELP_PREVIOUS_SELECT);
    reset_colours();
    set_colour(6);
    // A stored value outside the range would let the selector step further away from it.
    int start = clamp_to_adjustment_range(eeprom_read(EE_BID_ADJUSTMENT));
    int value = select_value(BIDI_ADJUST_MIN, BIDI_ADJUST_MAX, 38, 11, start);
    // The selector returns either a value or KEY_ESC, so this test has to precede the write;
    // leaving here keeps the old setting.
    if (value == KEY_ESC) return;
    reset_colours();
    bid_write(BID_MODE_20IPS, value);
    platform::pause_ms(200);
    clear_screen();
    set_colour(2);
    // Odd steps draw the text and even ones blank it, half a second each. Counting 5 to 1 ends on
    // an odd step, so the message stays visible.
    for (int n = BLINK_STEPS; n >= 1; --n) {
        print_centered(n % 2 == 1 ? "Completed writing" : "                    ", 11);
        platform::pause_ms(500);
    }
    show_help_line(HELP_PREVIOUS);
    reset_colours();
    wait_for_esc();
}

void bidirectional_adjustment() {
    hide_cursor();
    for (;;) {
        clear_screen();
        flush_keyboard();
        set_colour(3);
        print_centered("Bi-Directional Adjustment", 5);
        reset_colours();
        show_help_line(HELP_PREVIOUS_SELECT);
        reset_colours();
        int k = run_menu(menu_column(BIDI_ITEMS, 3), 10, BIDI_ITEMS, 3, 7, 0);
        if (k == KEY_ESC) {
            show_cursor();
            clear_screen();
            return;
        }
        if (k == 0) print_bidi_adjustment_patterns();
        if (k == 1) {
            adjust_bidirectional();
            wait_for_esc();
        }
        if (k == 2) show_present_bidi_value();
    }
}

}  // namespace vudovo
