// SPDX-License-Identifier: MIT
// The printer's EEPROM saved before a session's first write on a real printer, so that even the
// screens' first write (the destination record at boot, made without reading) can be undone.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "machine/machine.h"
#include "operations/dump_file.h"
#include "session/session.h"

namespace host {

// Reads all 256 bytes on `pc` (whose keys, waits and stops are the caller's) through the port's
// own channel and saves them under $XDG_STATE_HOME/vudovo-service/backups/ (see
// session/backups.h), `progress` told of each address. The journal names it from then on.
// Returns its path, or nothing with `error` (why, and that nothing was written) and the exit
// `status` (the link's, 128 + n for a stop, or 2 where the file could not be saved).
std::optional<std::string> back_up_eeprom(session::Session& session, machine::Machine& pc,
                                          const std::function<void(int)>& progress,
                                          std::string& error, int& status);
// Saves bytes already read (by an undo, which reads them all anyway) as the session's backup.
// Returns its path, or nothing with `error`.
std::optional<std::string> save_backup(session::Session& session,
                                       const operations::EepromBytes& bytes,
                                       const std::string& model, std::string& error);

}  // namespace host
