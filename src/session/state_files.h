// SPDX-License-Identifier: MIT
// Where a session keeps its files.
#pragma once

#include <string>

namespace session {

// The user's home: $HOME where it is an absolute path, else the password database's.
std::string home_directory();
// The default place of the virtual printer's files and the service record:
// $XDG_STATE_HOME/vudovo-service (an absolute one), or ~/.local/state/vudovo-service: always an
// absolute path.
std::string default_state_directory();
// Whether a path is the state directory or in it: the program's private files (0600, 0700).
bool in_state_directory(const std::string& path);
// The permission bits of the program's own files in the state directory.
constexpr unsigned PRIVATE_FILE_MODE = 0600;
// The text journal of earlier versions (the state directory's journal.log): imported into the
// service record once, never written.
std::string journal_path();
// The service record: the state directory's service.sqlite.
std::string record_path();
// This process's session id: its start time (UTC) and process id, "20261222T150500Z-4711".
const std::string& session_id();
// Where a real printer's EEPROM backups are kept: the state directory's backups/.
std::string backup_directory();
// Creates a directory and its parents: 0700 in the state directory whatever the umask (and the
// state directory's own parents), as the umask gives elsewhere. Returns an error text, or empty.
std::string make_directories(const std::string& path);

}  // namespace session
