// SPDX-License-Identifier: MIT
// The program's screens in the terminal, on the session's LPT1.
#pragma once

#include "io/notice.h"
#include "session/session.h"
#include "session/stop_guard.h"
#include "terminal/terminal_view.h"

namespace host {

// The status line's word on a stop that waits for a safe point (`what`: "a record of EEPROM
// writes (5 written so far)"), shorter by meaning: the count in brackets goes first, the way to
// stop at once last.
io::Notice stopping_notice(const std::string& what);

// Between two slices of a pause, or of a device's own wait inside a BIOS print call, when the
// program cannot look at the keyboard: the terminal is read (Ctrl+C is a stop request at once),
// and an Esc typed while the device holds the call ends that wait as its time-out would, the Esc
// left for the program's own readiness wait. Returns whether it ended one.
bool keys_between_slices(terminal::TerminalView& view, session::StopGuard& guard);

// Runs the program until it ends; returns its exit status (128 + n for a stop). On a real
// printer, unless `no_backup`, its EEPROM is backed up first, with the progress on the status
// line; a backup that fails ends the session before the program's first byte.
int run_screens(session::Session& session, bool no_backup);

}  // namespace host
