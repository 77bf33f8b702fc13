// SPDX-License-Identifier: MIT
// The terminal checked before the screen starts. Apart from the view: term.h's capability
// macros would clash with ordinary names there.
#include "terminal/terminal_check.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
// After every other header: term.h defines its capabilities as macros.
#include <ncurses.h>
#include <term.h>

namespace terminal {

// Checks the terminal through the environment and terminfo, answering in strings where empty means
// there is nothing to report or change. The refusal tests run in order and the first failure gives
// the reason, so TERM is known to be set before it reaches setupterm. Each entry that loads is
// freed with del_curterm before the function returns.
std::string terminal_refusal() {
    if (::isatty(STDIN_FILENO) == 0)
        return "standard input is not a terminal: vudovo-service reads its keys from one";
    if (::isatty(STDOUT_FILENO) == 0)
        return "standard output is not a terminal: vudovo-service shows its screen on one";
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0')
        return "TERM is not set: set it to the type of this terminal, such as "
               "TERM=xterm-256color";
    if (std::strcmp(term, "dumb") == 0)
        return "TERM=dumb cannot position the cursor: set TERM to the type of this terminal, "
               "such as TERM=xterm-256color";
    int err = 0;
    // Given a place for the error, setupterm returns; with a null pointer it would print its own
    // message and exit the program.
    if (setupterm(term, STDOUT_FILENO, &err) != OK) {
        if (err == 0)
            return std::string("TERM=") + term +
                   " is not known to terminfo: install its entry (Debian's ncurses-term) or set "
                   "TERM to a known type, such as TERM=xterm-256color";
        return "the terminfo database cannot be found: install Debian's ncurses-base";
    }
    char* cup = tigetstr("cup");
    // tigetstr gives null for an absent capability and -1 for a name that is no string capability.
    // Tested before del_curterm frees the entry.
    const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressable)
        return std::string("TERM=") + term +
               " cannot position the cursor: set TERM to the type of this terminal, such as "
               "TERM=xterm-256color";
    return {};
}

std::string direct_colour_terminal() {
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    if (colorterm == nullptr || term == nullptr) return {};
    if (std::strcmp(colorterm, "truecolor") != 0 && std::strcmp(colorterm, "24bit") != 0) return {};
    int err = 0;
    if (setupterm(term, STDOUT_FILENO, &err) != OK) return {};
    // Either sign is enough; 0x1000000 is 2^24, one colour for each 24-bit value.
    const bool direct_already = tigetflag(const_cast<char*>("RGB")) > 0 ||
                                tigetnum(const_cast<char*>("colors")) >= 0x1000000;
    del_curterm(cur_term);
    if (direct_already) return {};
    // The terminal says it shows 24-bit colour; its family's direct-colour entry tells curses how.
    std::string name(term);
    // Without a '-' the whole name is kept: "xterm" becomes "xterm-direct".
    name = name.substr(0, name.find('-')) + "-direct";
    if (setupterm(name.c_str(), STDOUT_FILENO, &err) != OK) return {};
    del_curterm(cur_term);
    return name;
}

}  // namespace terminal
