// SPDX-License-Identifier: MIT
// The check pattern page: all ten patterns, the printer's head ID item and the protect counter on
// one sheet. All three EEPROM reads come before the first byte of the page.
#include <cstdint>

#include "commands/commands.h"
#include "commands/frames.h"
#include "console/console.h"
#include "link/port.h"
#include "patterns/patterns.h"
#include "platform/platform.h"

namespace vudovo {

namespace {

using PatternOperation = void (*)();

// Prints the whole set of patterns on one sheet once the user presses Enter. check_pattern_print
// asks, print_check_pattern_page reads the stored values, and send_check_pattern_page sends the
// page from those values alone. The table's order is the order on paper, and it holds the patterns
// that take no argument.
constexpr PatternOperation PAGE_PATTERNS[] = {
    print_beta_black,          print_beta_colours,         print_nozzle_test_pattern,
    print_black1_nozzle_check, print_black2_nozzle_check,  print_black3_nozzle_check,
    print_color_nozzle_check,  print_head_angular_pattern, print_horizontal_alignment,
};

constexpr const char* PAGE_TITLE = "                              CHECK PATTERN PRINT";
constexpr int FORM_FEED = 0x0C;

}  // namespace

void check_pattern_print() {
    clear_screen();
    set_colour(7);
    print_centered("A4 pattern will print.", 10);
    show_help_line(HELP_PREVIOUS_ENTER);
    reset_colours();
    // Any other key leaves before the printer or its EEPROM is touched.
    if (get_key() != KEY_ENTER) return;
    clear_screen();
    set_colour(7);
    print_centered("A4 pattern is printing now.", 12);
    print_check_pattern_page();
}

void print_check_pattern_page() {
    int bidi = eeprom_read(EE_BID_ADJUSTMENT);
    platform::pause_ms(200);
    unsigned long counter = read_protect_counter();
    platform::pause_ms(500);
    send_check_pattern_page(bidi, counter);
    // Drops keys pressed during printing, so they do not answer the next prompt.
    flush_keyboard();
}

void send_check_pattern_page(int bidi, unsigned long counter) {
    send_initialize();
    stream_printf(printer_stream, "%s", PAGE_TITLE);
    send_line_feeds(3);
    for (PatternOperation pattern : PAGE_PATTERNS) {
        pattern();
        send_line_feeds(2);
    }
    // Called apart from the table because it needs the adjustment value for its caption.
    print_bidi_check(bidi);
    send_line_feeds(2);

    stream_printf(printer_stream, "11 CURRENT HEAD ID LEVEL\n");
    // No newline follows, so the head ID item continues on this line.
    stream_printf(printer_stream, "   TEST PATTERN ");
    send_remote_enter();
    send_block(CMD_DC, CMD_DC_LENGTH);
    send_remote_exit();
    send_initialize();
    send_line_feeds(2);

    stream_printf(printer_stream, "12 INK WASTE PAD COUNTER VALUE  %lu\n", counter);
    // Comes last, since it ends the sheet.
    send_byte(FORM_FEED);
}

}  // namespace vudovo
