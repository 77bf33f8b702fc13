// SPDX-License-Identifier: MIT
// Control command display: the eight ESC "|" templates as hexadecimal bytes. Sends nothing.
#include "commands/frames.h"
#include "console/console.h"
#include "platform/platform.h"
#include "service/service.h"

namespace vudovo {

namespace {

// Prints a table on the screen, one labelled row per command template, and waits for Esc. Each row
// points at the frame template itself instead of holding a copy of its bytes, so the display
// follows any change to the templates.
struct TemplateRow {
    const char* label;
    const FrameTemplate* frame;
};

constexpr TemplateRow TEMPLATE_ROWS[] = {
    {"Bi-d write          : ", &FRAME_BID_WRITE},
    {"Print EEPROM data   : ", &FRAME_PRINT_EEPROM_DATA},
    {"Write EEPROM data   : ", &FRAME_WRITE_EEPROM_DATA},
    {"CR motor drive      : ", &FRAME_CR_MOTOR_DRIVE},
    {"PF motor drive      : ", &FRAME_PF_MOTOR_DRIVE},
    {"Wasting time        : ", &FRAME_WASTING_TIME},
    {"Reply EEPROM data   : ", &FRAME_REPLY_EEPROM_DATA},
    {"Ink flushing        : ", &FRAME_INK_FLUSHING},
};
// Eight templates from here fill rows 7 to 14, below the heading on row 5.
constexpr int FIRST_TEMPLATE_ROW = 7;
constexpr int TEXT_COLUMN = 10;

}  // namespace

void show_control_commands() {
    hide_cursor();
    clear_screen();
    platform::console_goto(TEXT_COLUMN, 2);
    console_puts("This mode is DEBUG MODE\n");
    platform::console_goto(TEXT_COLUMN, 3);
    console_puts("Now! Displaying the Control Command for eeprom.\n");
    platform::console_goto(TEXT_COLUMN, 5);
    console_puts("Expansion 8 digits  :   *  *  *  *  *  *  *  *\n");
    int row = FIRST_TEMPLATE_ROW;
    for (const TemplateRow& t : TEMPLATE_ROWS) {
        platform::console_goto(TEXT_COLUMN, row++);
        console_puts(t.label);
        // Each byte takes three columns without a leading zero, so 0x1B gives " 1b". Labels are
        // padded to 22 characters, which lines the bytes up under the stars of the heading.
        for (std::uint8_t byte : *t.frame) console_printf("%3x", byte);
    }
    set_colour(5);
    print_centered(HELP_PREVIOUS, 24);
    reset_colours();
    wait_for_esc();
}

}  // namespace vudovo
