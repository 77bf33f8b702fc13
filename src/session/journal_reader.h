// The journal read back: which session wrote which addresses, on which port, and the backup it
// made first. For undo and for the list of backups.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace session {

// One write as its journal line gives it.
struct JournalEntry {
    std::string time, session, port, device, backup;
    std::string undoes;  // the session these writes undo, or empty
    int address = 0, value = 0;
    std::optional<int> old;
};

// A line of the journal, its quoted fields unquoted; nothing for a line that is torn, of an
// older form without a session, or not a journal line at all.
std::optional<JournalEntry> parse_journal_line(const std::string& line);

// The writes of one session, in the journal's order.
struct JournalSession {
    std::string id, port, device;
    // The backup named on its lines; empty when a line names none (--no-backup, the virtual
    // printer): such a session cannot be undone.
    std::string backup;
    std::string undoes;          // the session it undid, or empty
    std::vector<int> addresses;  // each address written, once, ascending
    int writes = 0;
    std::size_t last_line = 0;  // where its last write stands in the journal
};

// The sessions of the journal's lines, in the order of their first write. `skipped` counts the
// lines that are not writes of a session (torn by a kill, or of an older form).
std::vector<JournalSession> journal_sessions(const std::vector<std::string>& lines, int& skipped);
// The journal file's sessions; a journal that does not exist has none. Returns an error text.
std::optional<std::string> read_journal_sessions(const std::string& path,
                                                 std::vector<JournalSession>& sessions,
                                                 int& skipped);

}  // namespace session
