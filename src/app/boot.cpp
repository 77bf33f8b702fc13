// SPDX-License-Identifier: MIT
// Program entry and boot process: model selection, destination step, boot menu, model check,
// and the closing sequence that every normal end goes through.
#include <cstring>

#include "app/app.h"
#include "commands/commands.h"
#include "commands/frames.h"
#include "console/console.h"
#include "link/port.h"
#include "link/reply.h"
#include "platform/platform.h"
#include "service/service.h"

namespace vudovo {

// Runs the session from the first screen to the closing one. main fills the shared model table and
// hands it to model selection and then the boot menu; only getting through both without Esc opens
// the service items. Esc travels back up as a return value, so an early exit still arrives at the
// closing steps in main. boot_choice keeps the boot menu's result and is left unchanged when model
// selection ends with Esc.
ModelEntry model_table[MODEL_TABLE_ROWS];
int boot_choice = 0;

namespace {

struct ModelRow {
    const char* destination_name;
    const char* model_name;
    const char* note;
};

// Both rows must be filled: a missing one would leave null pointers for copy_field to hand to
// strncpy.
constexpr ModelRow MODEL_ROWS[MODEL_TABLE_ROWS] = {
    {"World", "Revur VUDOVO 710", "None"},
    {"Japan", "DO-845V", "None"},
};

// Its length is passed by hand as 1 to both menu_column and run_menu, so a new model needs those
// counts raised too.
constexpr const char* MODEL_LIST[] = {"Revur VUDOVO 710"};

// boot_menu tests the indices 0, 1 and 2 by number, so this order is fixed.
constexpr const char* BOOT_MENU_ITEMS[] = {
    "Perform (Boot this PROGRAM)",
    "No  (Re-select model name)",
    "Get (Check this model name)",
};

// strncpy adds no terminator when the text fills the count, so the last byte is set here. In the
// 20-byte model_name, a 25-character text keeps its first 19 characters.
void copy_field(char* field, std::size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

void draw_boot_page() {
    flush_keyboard();
    set_background(4);
    clear_screen();
    set_colour(7);
    print_centered(BOOT_BANNER, 2);
}

}  // namespace

ModelEntry* build_model_table() {
    for (int i = 0; i < MODEL_TABLE_ROWS; ++i) {
        copy_field(model_table[i].destination_name, sizeof model_table[i].destination_name,
                   MODEL_ROWS[i].destination_name);
        copy_field(model_table[i].model_name, sizeof model_table[i].model_name,
                   MODEL_ROWS[i].model_name);
        copy_field(model_table[i].note, sizeof model_table[i].note, MODEL_ROWS[i].note);
    }
    return model_table;
}

// Esc in the list leaves with KEY_ESC, while Esc in the destination step only goes round to the
// list again. The index picked is not passed on; the result is select_destination's.
int select_model(ModelEntry* table) {
    const int column = menu_column(MODEL_LIST, 1);
    for (;;) {
        draw_boot_page();
        set_colour(3);
        print_centered("Please select the model name.", 6);
        show_help_line(HELP_QUIT_SELECT);
        int k = run_menu(column, 10, MODEL_LIST, 1, 6, 4);
        if (k == KEY_ESC) return KEY_ESC;
        if (k == KEY_CTRL_J) continue;
        clear_screen();
        int d = select_destination(table);
        if (d != KEY_ESC) return d;
    }
}

int boot_menu(ModelEntry* table) {
    int again = 0;
    for (;;) {
        flush_keyboard();
        set_background(4);
        clear_screen();
        // Tests the previous round's select_model result after the clear, so Esc there leaves an
        // empty screen behind.
        if (again == KEY_ESC) return KEY_ESC;
        set_colour(7);
        print_centered(BOOT_BANNER, 2);
        set_colour(3);
        print_centered("Do you start the Service Program?", 8);
        set_colour(5);
        set_background(4);
        print_centered(HELP_QUIT_SELECT, HELP_ROW);
        int k = run_menu(menu_column(BOOT_MENU_ITEMS, 3), 10, BOOT_MENU_ITEMS, 3, 6, 4);
        if (k == 0) return 0;
        if (k == 1) {
            again = select_model(table);
        } else if (k == 2) {
            show_model_check();
        } else if (k == KEY_ESC) {
            return KEY_ESC;
        }
    }
}

void show_model_check() {
    set_notice_red_on_white();
    clear_screen();
    set_colour(7);
    print_centered(BOOT_BANNER, 2);
    put_centered(" Checking a model name now. ", 5);
    set_colour(6);
    const char* name = query_model_name();
    print_pair_centered("Printer model name is ", name, 11);
    // Overwrites the checking message in row 5, which stood there while query_model_name ran.
    print_centered(BLANK_LINE, 5);
    show_help_line(HELP_PREVIOUS);
    flush_keyboard();
    wait_for_esc();
    flush_keyboard();
}

// Inside a namespace this is an ordinary function, so the language's implicit return of 0 does not
// apply.
int main() {
    set_background(4);
    hide_cursor();
    clear_screen();
    lpt_base = read_lpt1_base();
    ModelEntry* table = build_model_table();
    int r = select_model(table);
    if (r != KEY_ESC) {
        boot_choice = boot_menu(table);
        if (boot_choice != KEY_ESC) service_items_menu();
    }
    set_background(3);
    clear_screen();
    hide_cursor();
    set_colour(3);
    print_centered("This Service Program is completed.", 10);
    set_colour(2);
    print_centered(HELP_QUIT, HELP_ROW);
    reset_colours();
    // Sent on each path through here, even when no model was selected, and before the wait, so it
    // does not depend on the final key.
    eeprom_write(EE_DESTINATION_CHANGED, 0x00);
    wait_for_esc();
    clear_screen();
    show_cursor();
    send_initialize();
    // A normal end reports success.
    return 0;
}

}  // namespace vudovo
