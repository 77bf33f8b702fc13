// SPDX-License-Identifier: MIT
// The service item menu and its Adjustment and Maintenance sub-menus. Each menu redraws itself
// when the operation it started returns, with the highlight back on the first entry.
#include "app/app.h"
#include "commands/commands.h"
#include "console/console.h"
#include "patterns/patterns.h"
#include "platform/platform.h"
#include "service/service.h"

namespace vudovo {

namespace {

using Operation = void (*)();

// Texts and operations are parallel tables: the index run_menu returns picks the operation, so an
// entry added, moved or removed must change in both. Index 2, for example, shows Reset Operation
// and runs reset_operation.
constexpr const char* SERVICE_ITEMS[] = {
    "<<  Adjustment  >>",
    "<<  Maintenance  >>",
    "<<  Reset Operation  >>",
    "<<  Print A4 Pattern  >>",
};
constexpr Operation SERVICE_OPERATIONS[] = {adjustment_menu, maintenance_menu, reset_operation,
                                            check_pattern_print};

constexpr const char* ADJUSTMENT_ITEMS[] = {
    "Market Destination Check",
    "Head Angular Adjustment",
    "Bi-Directional Adjustment",
};
constexpr Operation ADJUSTMENT_OPERATIONS[] = {market_destination_check, head_angular_adjustment,
                                               bidirectional_adjustment};

// The fourth entry is held but the menu is drawn with three: its display is reached only through
// the choice handling for index 3.
constexpr const char* MAINTENANCE_ITEMS[] = {
    "Head Cleaning",
    "Ink Charge Flag Reset",
    "Indication of The Counter Value For The Waste Ink Pad",
    "Indication of The Control Command For Eeprom",
};
constexpr Operation MAINTENANCE_OPERATIONS[] = {head_cleaning, ink_charge_flag_reset,
                                                protect_counter_check, show_control_commands};
// Also limits what menu_column measures: the widest of the three shown texts has 53 characters,
// giving column 40 - 26 = 14.
constexpr int MAINTENANCE_ENTRIES_SHOWN = 3;

// Title and entries share one column, with the title in row 7 and the entries starting in row 9.
// The banner resets the colours, so the title's colour has to be set after it.
void draw_menu_page(int column, const char* title, const char* help) {
    show_service_banner();
    set_colour(3);
    platform::console_goto(column, 7);
    console_printf("%s\n", title);
    show_help_line(help);
    reset_colours();
}

// OPERATION_COUNT is deduced from the table, while count says how many entries are drawn and
// measured; the two may differ.
template <int OPERATION_COUNT>
void sub_menu(const char* title, const char* const* items,
              const Operation (&operations)[OPERATION_COUNT], int count) {
    const int column = menu_column(items, count);
    for (;;) {
        hide_cursor();
        clear_screen();
        draw_menu_page(column, title, HELP_PREVIOUS_SELECT);
        int k = run_menu(column, 9, items, count, 7, 0);
        if (k == KEY_ESC) {
            clear_screen();
            return;
        }
        // Bounded by the table's length, not by count, so index 3 in Maintenance still has an
        // operation. Other results just redraw the page.
        if (k >= 0 && k < OPERATION_COUNT) operations[k]();
    }
}

}  // namespace

// The sub-menus are operations like the others: when one returns, the loop draws this page again.
// Only Esc here ends the loop, and control then goes back to main.
void service_items_menu() {
    const int column = menu_column(SERVICE_ITEMS, 4);
    for (;;) {
        // Set on each round, so a background left by the boot screens or an operation does not
        // carry over into this page.
        set_background(0);
        hide_cursor();
        clear_screen();
        draw_menu_page(column, "<><> SERVICE ITEMS <><> ", HELP_QUIT_SELECT);
        int k = run_menu(column, 9, SERVICE_ITEMS, 4, 7, 0);
        if (k == KEY_ESC) break;
        if (k >= 0 && k < 4) SERVICE_OPERATIONS[k]();
    }
    clear_screen();
    // Sent only on leaving the service items, not on the way back from a sub-menu.
    send_initialize();
}

void adjustment_menu() {
    sub_menu("<<  Adjustment  >>", ADJUSTMENT_ITEMS, ADJUSTMENT_OPERATIONS, 3);
}

void maintenance_menu() {
    sub_menu("<<  Maintenance  >>", MAINTENANCE_ITEMS, MAINTENANCE_OPERATIONS,
             MAINTENANCE_ENTRIES_SHOWN);
}

}  // namespace vudovo
