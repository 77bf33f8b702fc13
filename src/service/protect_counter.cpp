// SPDX-License-Identifier: MIT
// Protect counter of the waste ink pad: read-out with its two limit texts, and the clearing
// after the technician confirms that the pad was replaced. Both bytes are read afresh each time.
#include "commands/commands.h"
#include "commands/frames.h"
#include "console/console.h"
#include "platform/platform.h"
#include "service/service.h"

namespace vudovo {

namespace {

// Runs the counter's screens as nested loops: a menu leads either to the read-out or to a
// confirmation, and only the confirmation leads on to the two EEPROM writes. Each screen returns
// to the one that called it. No value is carried between them, so a cleared counter shows up only
// by going back and choosing the read-out again.
constexpr const char* PROTECT_COUNTER_ITEMS[] = {"Check the present counter value",
                                                 "Clear the protect counter value"};
constexpr const char* CONFIRMATION_ITEMS[] = {"Already replaced", "Have not replaced"};

}  // namespace

void protect_counter_check() {
    send_initialize();
    for (;;) {
        clear_screen();
        flush_keyboard();
        set_colour(3);
        print_centered("Protect counter  CHECK/CLEAR", 5);
        show_help_line(HELP_PREVIOUS_SELECT);
        reset_colours();
        int k = run_menu(menu_column(PROTECT_COUNTER_ITEMS, 2), 10, PROTECT_COUNTER_ITEMS, 2, 7, 0);
        if (k == KEY_ESC) return;
        if (k == 0) show_protect_counter();
        if (k == 1) confirm_pad_replaced();
    }
}

// The two limits appear only as text. The value is printed as read and is not compared with them
// here, so the screen looks the same above and below 17400.
void show_protect_counter() {
    clear_screen();
    set_colour(3);
    print_centered("Reading out the present protect counter value", 5);
    unsigned long value = read_protect_counter();
    set_colour(6);
    platform::console_goto(27, 10);
    console_printf("Counter Value (dec) = %lu", value);
    set_notice_blue_on_light_cyan();
    put_centered(" Maximum is 27400 points.", 15);
    set_notice_red_on_white();
    put_centered("If it is over 17400 points, replace the waste ink pad.", 17);
    show_help_line(HELP_PREVIOUS);
    reset_colours();
    wait_for_esc();
}

void confirm_pad_replaced() {
    for (;;) {
        hide_cursor();
        clear_screen();
        set_colour(3);
        print_centered("The waste ink pad must be replaced before clearing the counter.", 5);
        show_help_line(HELP_PREVIOUS_SELECT);
        reset_colours();
        int k = run_menu(menu_column(CONFIRMATION_ITEMS, 2), 10, CONFIRMATION_ITEMS, 2, 7, 0);
        // Esc and "Have not replaced" both leave without a write.
        if (k == KEY_ESC || k == 1) return;
        if (k == 0) clear_protect_counter();
    }
}

void clear_protect_counter() {
    hide_cursor();
    clear_screen();
    set_colour(3);
    print_centered("<< The protect counter has been reset to zero. >>", 10);
    print_centered("Now clearing the protect counter!", 5);
    eeprom_write(EE_PROTECT_COUNTER, 0);
    // The counter spans two bytes, low first. 27400 is 0x6B08, stored as 08 then 6B, so zeroing
    // only the low byte would still leave 27392.
    eeprom_write(EE_PROTECT_COUNTER + 1, 0);
    platform::pause_ms(1000);
    set_notice_blue_on_light_cyan();
    // The first Esc ends this screen and returns to the confirmation, the second returns to the
    // menu with the read-out.
    put_centered("Check the counter by pressing the ESC key twice.", 15);
    show_help_line(HELP_PREVIOUS);
    reset_colours();
    wait_for_esc();
}

}  // namespace vudovo
