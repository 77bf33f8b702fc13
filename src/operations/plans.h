// SPDX-License-Identifier: MIT
// The operations' decisions, as pure functions from what was read to what to write or report:
// no printer, no files, no output. The operations act on them and say them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "operations/dump_file.h"
#include "operations/eeprom_io.h"
#include "records/journal_text.h"
#include "session/backups.h"

namespace operations {

// The two writes that clear the waste ink pad counter, as the screen makes them, from the
// counter read before.
std::vector<Row> counter_clear_plan(unsigned long before);

// The addresses at which two images differ: old from the first, new from the second.
std::vector<Row> differences(const EepromBytes& old_bytes, const EepromBytes& new_bytes);

// A restore of `wanted` at `addresses` (ascending) onto a printer that holds `present` there:
// a write for each address that differs, old what the printer holds.
std::vector<Row> restore_plan(const EepromBytes& wanted, const EepromBytes& present,
                              const std::vector<int>& addresses);

// An undo of a session that wrote `session_addresses` (ascending), from the backup it made, on a
// printer that holds `present`. Old is always what the printer holds now, new the backup's byte.
struct UndoPlan {
    std::vector<Row> writes;   // the session's addresses where the printer differs from the backup
    std::vector<Row> outside;  // other addresses where it differs: another printer, or changed
    bool refused = false;      // outside differences and no --force: nothing is written
};
UndoPlan undo_plan(const std::vector<int>& session_addresses, const EepromBytes& backup,
                   const EepromBytes& present, bool force);

// Where a session's backup disagrees with what the journal recorded before the session's first
// write to an address (old=): old the journal's, new the backup's. Changed since it was made.
std::vector<Row> backup_disagreements(const std::vector<std::pair<int, int>>& first_old,
                                      const EepromBytes& backup);

// The session a bare undo on `port` takes: the last there that made a backup and is no undo
// itself (a stopped undo is finished by the next, not undone), and whose id is not ambiguous.
// The session a bare undo takes on each port the sessions name, in one pass (ports that are
// one device count as one).
std::vector<const records::JournalSession*> default_undos(
    const std::vector<records::JournalSession>& sessions);
const records::JournalSession* default_undo(const std::vector<records::JournalSession>& sessions,
                                            const std::string& port);

// A backup as the listing sees it: its path, its state, and which file it is (device, inode).
struct BackupFile {
    std::string path;
    session::BackupState state;
    std::uint64_t dev = 0, ino = 0;
};
// One backup of the listing and the sessions that name it (indexes into the sessions).
struct BackupListing {
    BackupFile file;
    std::vector<std::size_t> sessions;
};
// The backups in the directory, each with the sessions that name it, then the paths sessions
// name that are no file of the directory (missing, outside it, damaged), each once. `look` tells
// what a path is; it is asked once a path, and the whole is linear in files and sessions.
std::vector<BackupListing> backups_listing(
    const std::vector<BackupFile>& in_directory,
    const std::vector<records::JournalSession>& sessions,
    const std::function<BackupFile(const std::string&)>& look);

}  // namespace operations
