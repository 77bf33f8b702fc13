// SPDX-License-Identifier: MIT
// Market destination: the check screen that names the destination byte, and the boot-time
// selection that writes a model table row's destination record.
#include "commands/frames.h"
#include "console/console.h"
#include "platform/platform.h"
#include "service/service.h"

namespace vudovo {

namespace {

// Shows which market the printer is set to and, on a separate path, rewrites that setting. The
// check path reads the destination byte and uses it as an index into this array, so the order of
// the names matters. The selection path clears a range of EEPROM addresses, writes a tail shared
// by both rows, then writes the seven bytes belonging to the chosen row.
constexpr const char* DESTINATION_NAMES[] = {
    "World", "Japan", "Custom(ZA-)", "Custom(Revur VUDOVO)", "Full Custom",
};
constexpr int DESTINATION_NAME_COUNT = 5;

constexpr const char* CHECK_ITEMS[] = {"Checking the present Market Destination"};

struct EepromByte {
    int address;
    int value;
};

// The row part of the record, per model table row, in writing order.
constexpr EepromByte DESTINATION_RECORDS[MODEL_TABLE_ROWS][7] = {
    {{EE_DESTINATION, 0x00},
     {EE_MODEL_NUMBER_LENGTH, 0x03},
     {EE_MODEL_NUMBER + 0, 0x37},
     {EE_MODEL_NUMBER + 1, 0x31},
     {EE_MODEL_NUMBER + 2, 0x30},
     {EE_MODEL_NUMBER + 3, 0x00},
     {EE_DESTINATION_VARIANT, 0x82}},
    {{EE_DESTINATION, 0x01},
     {EE_MODEL_NUMBER_LENGTH, 0x04},
     {EE_MODEL_NUMBER + 0, 0x38},
     {EE_MODEL_NUMBER + 1, 0x34},
     {EE_MODEL_NUMBER + 2, 0x35},
     {EE_MODEL_NUMBER + 3, 0x52},
     {EE_DESTINATION_VARIANT, 0x02}},
};

// Written after the clearing loop and before the row's own record, with the same values whichever
// row is chosen.
constexpr EepromByte DESTINATION_COMMON_TAIL[] = {
    {EE_DESTINATION_CHANGE_1B, 0x02},
    {EE_DESTINATION_CHANGED, 0x01},
    {EE_DESTINATION_CHANGE_6C, 0x01},
};

}  // namespace

// Codes 0 to 4 have names; anything else, such as 255, gives "unknown" instead of reading past the
// array.
const char* market_destination_name(int code) {
    if (code >= 0 && code < DESTINATION_NAME_COUNT) return DESTINATION_NAMES[code];
    return "unknown";
}

void market_destination_check() {
    for (;;) {
        hide_cursor();
        clear_screen();
        set_colour(3);
        print_centered("Market Destination Check", 5);
        show_help_line(HELP_PREVIOUS_ENTER);
        reset_colours();
        int k = run_menu(menu_column(CHECK_ITEMS, 1), 10, CHECK_ITEMS, 1, 7, 0);
        if (k == KEY_ESC) return;
        if (k == 0) show_market_destination();
    }
}

void show_market_destination() {
    hide_cursor();
    clear_screen();
    set_colour(3);
    print_centered("Reading out the present Market Destination", 5);
    show_help_line(HELP_PREVIOUS);
    reset_colours();
    // The mask keeps the code within 0 to 255 even if the byte arrives as a negative number.
    int code = eeprom_read(EE_DESTINATION) & 0xFF;
    set_colour(7);
    print_pair_centered("Market Destination is ", market_destination_name(code), 10);
    wait_for_esc();
}

// Returns what the menu gave: 0 after the record has been written, or KEY_ESC with nothing
// written. The table must have at least MODEL_TABLE_ROWS entries, since all their names are
// copied.
int select_destination(ModelEntry* table) {
    const char* list[MODEL_TABLE_ROWS];
    for (int i = 0; i < MODEL_TABLE_ROWS; ++i) list[i] = table[i].destination_name;
    set_background(4);
    hide_cursor();
    clear_screen();
    set_colour(7);
    print_centered(BOOT_BANNER, 2);
    set_colour(3);
    print_centered("Select the destination.", 8);
    reset_colours();
    set_colour(5);
    set_background(4);
    print_centered(HELP_PREVIOUS_SELECT, HELP_ROW);
    reset_colours();
    // The count of 1 offers only the first name, which is why the call below can use row 0
    // directly.
    int k = run_menu(menu_column(list, 1), 10, list, 1, 6, 4);
    int result = k;
    if (k == 0) change_destination(0);
    hide_cursor();
    clear_screen();
    return result;
}

// The common part goes first, so the row's record has the last word on any address both write. The
// pause keeps the message readable before select_destination clears the screen.
void change_destination(int row) {
    print_centered(BLANK_LINE, HELP_ROW);
    write_destination_common(row);
    write_destination_record(row);
    set_colour(3);
    print_centered("Complete the changing destination.", 18);
    platform::pause_ms(1500);
}

void write_destination_common(int /*row*/) {
    // Both ends of the range are cleared, the last address included.
    for (int address = EE_DESTINATION_CLEARED_FIRST; address <= EE_DESTINATION_CLEARED_LAST;
         ++address) {
        eeprom_write(address, 0x00);
    }
    for (const EepromByte& b : DESTINATION_COMMON_TAIL) eeprom_write(b.address, b.value);
}

void write_destination_record(int row) {
    // Guards the table index: a row outside the table writes nothing here.
    if (row < 0 || row >= MODEL_TABLE_ROWS) return;
    for (const EepromByte& b : DESTINATION_RECORDS[row]) eeprom_write(b.address, b.value);
}

}  // namespace vudovo
