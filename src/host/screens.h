// The program's screens in the terminal, on the session's LPT1.
#pragma once

#include "session/session.h"

namespace host {

// Runs the program until it ends; returns its exit status (128 + n for a stop).
int run_screens(Session& session);

}  // namespace host
