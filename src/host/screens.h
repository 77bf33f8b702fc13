// SPDX-License-Identifier: MIT
// The program's screens in the terminal, on the session's LPT1.
#pragma once

#include "io/notice.h"
#include "session/session.h"

namespace host {

// The status line's word on a stop that waits for a safe point (`what`: "a record of EEPROM
// writes (5 written so far)"), shorter by meaning: the count in brackets goes first, the way to
// stop at once last.
io::Notice stopping_notice(const std::string& what);

// Runs the program until it ends; returns its exit status (128 + n for a stop). On a real
// printer, unless `no_backup`, its EEPROM is backed up first, with the progress on the status
// line; a backup that fails ends the session before the program's first byte.
int run_screens(session::Session& session, bool no_backup);

}  // namespace host
