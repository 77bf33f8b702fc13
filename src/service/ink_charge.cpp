// SPDX-License-Identifier: MIT
// Initial ink charge: resets the flag after a Yes/No question; the printer charges at its next
// power-on. The flag is written before any text of the completion screen.
#include "commands/commands.h"
#include "commands/frames.h"
#include "console/console.h"
#include "platform/platform.h"
#include "service/service.h"

namespace vudovo {

namespace {

// Asks for confirmation and, on Yes, clears the flag in the printer's EEPROM and shows what the
// user has to do next. The answers are handled by their position in this array, so Yes must stay
// at 0 and No at 1.
constexpr const char* YES_NO_ITEMS[] = {"Yes", "No"};

constexpr const char* INSTRUCTION_BOX[] = {
    "***********************************************************************",
    "* If you want to perform initial ink charge with a new ink cartridge, *",
    "* turn off the Operate-SW and replace the current ink cartridge with  *",
    "* a new one. Then initial ink charge will start by pressing the       *",
    "* Operate-SW again.                                                   *",
    "***********************************************************************",
};
// The six lines of the box fill rows 10 to 15; the next text is on row 17, so a longer box would
// run into it.
constexpr int INSTRUCTION_BOX_FIRST_ROW = 10;

}  // namespace

void ink_charge_flag_reset() {
    // Sent once, before the question, and so also when the answer turns out to be No.
    send_initialize();
    for (;;) {
        hide_cursor();
        clear_screen();
        set_colour(3);
        print_centered("Do you want to reset the initial ink charge flag?", 3);
        reset_colours();
        set_colour(1);
        print_centered(
            "-- Be aware that this function uses large quantities of ink. Approx. 2.5ml.--", 8);
        reset_colours();
        set_notice_red_on_white();
        put_centered("** Perform this operation after installing both new ink cartridges. **", 11);
        put_centered("Initial Ink Charge ---> Performing the initial ink charge.", 13);
        show_help_line(HELP_PREVIOUS_SELECT);
        reset_colours();
        int k = run_menu(menu_column(YES_NO_ITEMS, 2), 5, YES_NO_ITEMS, 2, 7, 0);
        // Esc and No both leave without writing. After Yes the loop asks again, so one of these
        // two is still needed to get out.
        if (k == KEY_ESC || k == 1) break;
        if (k == 0) write_ink_charge_flag();
    }
    // Reached on either way out, which undoes the hide_cursor at the top of the loop.
    show_cursor();
}

void write_ink_charge_flag() {
    clear_screen();
    // The flag takes two neighbouring bytes, and both are set to zero.
    eeprom_write(EE_INK_CHARGE_FLAG, 0x00);
    eeprom_write(EE_INK_CHARGE_FLAG + 1, 0x00);
    platform::pause_ms(10);
    set_colour(3);
    print_centered("<< Writing initial ink charge flag is completed. >>", 4);
    reset_colours();
    set_notice_blue_on_light_cyan();
    put_centered("Turn off the printer once and wait for 10 seconds.", 9);
    set_notice_blue_on_light_cyan();
    int row = INSTRUCTION_BOX_FIRST_ROW;
    for (const char* line : INSTRUCTION_BOX) put_centered(line, row++);
    set_colour(7);
    print_centered("It takes about 220 seconds.", 17);
    set_notice_red_on_white();
    put_centered(">** Don't use any commands until Initial Ink Charge completes.**<", 19);
    show_help_line(HELP_PREVIOUS);
    reset_colours();
    // Holds the instructions on the screen; returning at once would let the caller's loop clear
    // them and draw the question again.
    wait_for_esc();
}

}  // namespace vudovo
