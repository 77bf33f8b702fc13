// SPDX-License-Identifier: MIT
// Head cleaning: starts the printer's own cleaning cycle with "CH" in remote mode. The screen is
// on display before the command goes out; the program does not wait for the cycle.
#include "commands/commands.h"
#include "console/console.h"
#include "link/port.h"
#include "service/service.h"

namespace vudovo {

void head_cleaning() {
    send_initialize();
    send_remote_enter();
    clear_screen();
    set_colour(3);
    print_centered("<< Cleaning the head now! >>", 4);
    set_colour(7);
    print_centered("It takes about a minute.", 10);
    set_notice_red_on_white();
    put_centered(">** Don't use any commands until Head Cleaning completes.**<", 16);
    show_help_line(HELP_PREVIOUS);
    reset_colours();
    send_block(CMD_CH, CMD_CH_LENGTH);
    send_remote_exit();
    send_initialize();
    wait_for_esc();
}

}  // namespace vudovo
