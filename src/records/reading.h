// SPDX-License-Identifier: MIT
// The service record read back: the sessions with their writes for undo and the list of backups,
// and whole sessions (writes, commands, pages, how each ended) for records, record and report.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/database.h"
#include "records/journal_text.h"

namespace records {

// The sessions that wrote, in the order of their first write, as undo and backups take them:
// those `keep` accepts (by their first write). A record that does not exist (null) has none.
std::optional<std::string> read_sessions(Database* db, JournalRead& read,
                                         std::function<bool(const JournalEntry&)> keep = {});

struct WriteRow {
    int address = 0, value = 0;
    std::optional<int> old;
    std::string name, time;
};
struct ActionRow {
    std::string kind, detail, time;
};

// One session whole.
struct SessionRecord {
    std::string id, started, ended, port, device, model, serial, operation, reason, backup, undoes,
        trace;
    std::optional<int> status, signal;
    bool imported = false;         // taken from an old text journal, which kept no end
    std::vector<WriteRow> writes;  // in order
    std::vector<ActionRow> actions;
    std::vector<std::string> pages;
    // The waste ink counter before the session's first write to it and after its last, where
    // the session wrote it and the bytes before were recorded.
    std::optional<long> counter_before, counter_after;
};

// What `records` lists: every session, or those these name.
struct SessionFilter {
    std::string printer;  // a part of the device, model or serial, in any case
    std::string since;    // "2026-12-01" or "2026-12-01T10:00:00Z": started at or after it
};

// The sessions the filter takes, newest first; `each` is given each in turn (and may keep it).
// Returns an error text.
std::optional<std::string> list_sessions(Database* db, const SessionFilter& filter,
                                         const std::function<void(SessionRecord&&)>& each);
// One session: the one named, or the newest when `id` is empty. Nothing when there is none.
std::optional<SessionRecord> find_session(Database* db, const std::string& id, std::string& error);

// The printer as a person names it in a listing: its model, else the device ID as the port gave
// it (a session imported from the old text journal has only that journal's name for it there).
inline const std::string& printer_name(const std::string& model, const std::string& device) {
    return model.empty() ? device : model;
}
// The device ID shown beside that name, where it is not the name itself; empty otherwise.
inline std::string device_id_beside(const std::string& model, const std::string& device) {
    return model.empty() ? std::string() : device;
}

// How a session ended, decided once for every listing, document and report.
enum class SessionEnd {
    Imported,     // from an old journal, which kept no end
    NotRecorded,  // no end was recorded: stopped at once, killed, the power lost
    Done,         // status 0
    Failed,       // another status
};
SessionEnd session_end(const SessionRecord& session);
// That end in words: "ok", "status 2 (signal 15)", "imported from the old journal", ...
std::string end_words(const SessionRecord& session);

// What the session changed, in a few words: "counter 15261 -> 0, destination World", "read
// only" where it wrote nothing.
std::string session_summary(const SessionRecord& session);
// The counter's value from its two bytes (2C low, 2D high).
inline long counter_value(int low, int high) {
    return static_cast<long>(high) * 256 + low;
}
// Fills counter_before and counter_after from the writes.
void find_counter(SessionRecord& session);

}  // namespace records
