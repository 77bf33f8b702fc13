// SPDX-License-Identifier: MIT
// Reset operation after repair: the kind of repair, the replacements it asks for, then zeros
// written to the EEPROM bytes that the repair makes stale. 0x2C/0x2D are never written here.
#include "commands/frames.h"
#include "console/console.h"
#include "platform/platform.h"
#include "service/service.h"

namespace vudovo {

namespace {

constexpr const char* REPAIR_ITEMS[] = {
    "V781 MAIN board is replaced",
    "Printer Mechanism is replaced",
    "Printhead is replaced",
};

struct Repair {
    const char* required_line;    // row 9 of the replacement screen
    const char* replacements[2];  // rows 11 and 12; nullptr when there is one
    const char* information[2];   // rows 12 and 13 of the reset screen
    int reset_addresses[4];       // set to 0, in this order
};

constexpr Repair REPAIRS[] = {
    {"Required Operation after changing V781 MAIN board",
     {"Ink Cartridge replacement", "Waste ink pad replacement"},
     {"Ink Counter", "Protection counter"},
     {EE_INK_COUNTER, EE_INK_COUNTER + 1, EE_PROTECTION_COUNTER, EE_PROTECTION_COUNTER + 1}},
    {"Required Operation after changing Printer Mechanism",
     {"Ink Cartridge replacement", nullptr},
     {"Ink Counter", "Initial charge flag"},
     {EE_INK_CHARGE_FLAG, EE_INK_CHARGE_FLAG + 1, EE_INK_COUNTER, EE_INK_COUNTER + 1}},
    {"Required Operation after changing Printhead",
     {"Ink Cartridge replacement", nullptr},
     {"Ink Counter", "Initial charge flag"},
     {EE_INK_CHARGE_FLAG, EE_INK_CHARGE_FLAG + 1, EE_INK_COUNTER, EE_INK_COUNTER + 1}},
};

void draw_replacement_screen(const Repair& repair) {
    clear_screen();
    set_colour(3);
    print_centered("Reset operation", 5);
    print_centered(repair.required_line, 9);
    set_colour(7);
    print_centered(repair.replacements[0], 11);
    if (repair.replacements[1] != nullptr) print_centered(repair.replacements[1], 12);
    print_centered("Please press the Enter key after you change.", 15);
    show_help_line(HELP_PREVIOUS_ENTER);
    reset_colours();
}

void draw_reset_screen(const Repair& repair) {
    clear_screen();
    set_colour(3);
    print_centered("Reset operation", 5);
    platform::console_set_text_colour(4);
    platform::console_set_background_colour(15);
    put_centered("You can reset following information.", 10);
    set_colour(7);
    print_centered(repair.information[0], 12);
    print_centered(repair.information[1], 13);
    print_centered("If you want to reset, please press the Enter key.", 15);
    show_help_line(HELP_PREVIOUS_ENTER);
    reset_colours();
}

void draw_completion_screen() {
    clear_screen();
    set_colour(2);
    print_centered("Resetting is completed.", 11);
    show_help_line(HELP_PREVIOUS);
    reset_colours();
}

// One repair's loop; returns when Esc leads back to the Type of Repair menu.
void run_repair(const Repair& repair) {
    for (;;) {
        draw_replacement_screen(repair);
        if (wait_enter_or_esc() == KEY_ESC) return;
        draw_reset_screen(repair);
        if (wait_enter_or_esc() == KEY_ESC) return;
        for (int address : repair.reset_addresses) eeprom_write(address, 0);
        draw_completion_screen();
        wait_for_esc();
    }
}

}  // namespace

int wait_enter_or_esc() {
    for (;;) {
        KeyCode key = get_key();
        if (key == KEY_ESC || key == KEY_ENTER) return key;
    }
}

void reset_operation() {
    hide_cursor();
    for (;;) {
        flush_keyboard();
        clear_screen();
        show_service_banner();
        set_colour(3);
        print_centered("Reset operation", 7);
        set_colour(7);
        print_centered("Type of Repair", 9);
        show_help_line(HELP_PREVIOUS_SELECT);
        reset_colours();
        int k = run_menu(menu_column(REPAIR_ITEMS, 3), 11, REPAIR_ITEMS, 3, 7, 0);
        if (k == KEY_ESC) break;
        if (k >= 0 && k < 3) run_repair(REPAIRS[k]);
    }
    show_cursor();
}

}  // namespace vudovo
