// SPDX-License-Identifier: MIT
// The text journal of earlier versions (journal.log), taken into the service record once: in one
// transaction, known afterwards by its size and hash so that it is never taken twice. The file is
// left where it is. Lines that cannot be read are counted, never guessed at.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/database.h"

namespace records {

struct ImportResult {
    bool imported = false;  // this call took it (not before, not absent)
    int writes = 0;         // lines taken as writes
    int sessions = 0;       // sessions made from them
    int skipped = 0;        // lines that are no whole write of a session (torn, forged, older)
    int known = 0;          // lines of sessions the record already holds (an earlier import)
    bool grown = false;     // imported before: these are the lines written since
};

// FNV-1a, 64 bits: tells one journal's bytes from another's (not a defence against forgery:
// the journal is the user's own file in a directory only the user may write).
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ULL);

// Imports the journal at `path` unless it is absent or was imported before (known by its
// identity and size, or by its bytes under another name); a journal that grew since has its new
// lines imported. Returns an error text (the record is then as it was): a journal that is not a
// regular file of this user's is refused at once, never read; `stopped` is asked between reads,
// and a stop rolls the import back whole.
std::optional<std::string> import_journal(Database& db, const std::string& path,
                                          ImportResult& result,
                                          const std::function<bool()>& stopped = {});

// What an import took, for a notice on stderr.
std::string import_notice(const std::string& journal, const ImportResult& result);

// The record opened for reading by what talks to no printer (backups, records, report): as it
// is where it exists; made, with the old journal at `journal` imported, where it does not and
// the journal does (`notice` then says so). Nothing, with no error, where neither exists.
std::unique_ptr<Database> open_for_reading(const std::string& record, const std::string& journal,
                                           std::string& error, std::string& notice);

}  // namespace records
