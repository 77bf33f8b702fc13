// SPDX-License-Identifier: MIT
// Where a session keeps its files.
#pragma once

#include <string>

namespace session {

// The default place of the virtual printer's files and the journal: $XDG_STATE_HOME/vudovo-service,
// or ~/.local/state/vudovo-service.
std::string default_state_directory();
// The journal of every session's EEPROM writes: the state directory's journal.log.
std::string journal_path();
// Where a real printer's EEPROM backups are kept: the state directory's backups/.
std::string backup_directory();
// Creates a directory and its parents. Returns an error text, or empty.
std::string make_directories(const std::string& path);

}  // namespace session
