// SPDX-License-Identifier: MIT
// The terminal checked before the screen starts.
#pragma once

#include <string>

namespace terminal {

// Why this terminal cannot show the program, before anything else starts: standard input or
// output not a terminal, TERM unset, dumb or unknown. Empty when it can.
std::string terminal_refusal();
// Where COLORTERM says the terminal shows 24-bit colour and its terminfo entry has no direct
// colour: the family's direct-colour entry ("tmux-direct" for "tmux-256color"), if installed.
std::string direct_colour_terminal();

}  // namespace terminal
