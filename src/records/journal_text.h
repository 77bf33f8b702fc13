// SPDX-License-Identifier: MIT
// The journal read back: which session wrote which addresses, on which port, and the backup it
// made first. For undo and for the list of backups.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace records {

// One write as its journal line gives it.
struct JournalEntry {
    std::string time, session, port, device, backup;
    std::string model;       // the record's model of the printer (none in the old text journal)
    std::string undoes;      // the session these writes undo, or empty
    bool duplicate = false;  // the record holds the id for more than one session
    int address = 0, value = 0;
    std::optional<int> old;
};

// A field as the journal wrote it: in double quotes, with quotes and backslashes escaped and
// every byte outside printable ASCII as \xHH, so that each record stayed one line and no field
// could forge another.
std::string journal_quoted(const std::string& text);
// The line the journal wrote for a write, without its newline:
//   2026-12-22T15:04:05Z session=20261222T150400Z-4711 port="virtual" device="RUVIZ VUDOVO 710"
//   address=2C name=protect-counter-low value=00 old=90 [backup="..."] [undoes="..."]
std::string journal_line(const JournalEntry& entry);

// A line of the journal, its quoted fields unquoted; nothing for a line that is torn, of an
// older form without a session, or not a journal line at all.
std::optional<JournalEntry> parse_journal_line(const std::string& line);

// The writes of one session, in the journal's order.
struct JournalSession {
    std::string id, port, device, model;
    // The backup named on its lines; empty when a line names none (--no-backup, the virtual
    // printer): such a session cannot be undone.
    std::string backup;
    std::string undoes;          // the session it undid, or empty
    std::vector<int> addresses;  // each address written, once, ascending
    // What each address held before the session first wrote it, where its line says (old=):
    // what the session's backup must hold there. Ascending by address.
    std::vector<std::pair<int, int>> first_old;
    int writes = 0;
    std::size_t last_line = 0;  // where its last write stands in the journal
    // Its id stands for more than one session: lines of it name another port (a session id is
    // its start time and process id; a journal copied together from two machines, or forged).
    bool duplicate = false;
    // A write of it has no record of the byte before it (old=): its backup cannot be checked
    // against the session's own record, so it is not undone.
    bool old_missing = false;
};

// The journal read back, line by line, with no more in memory than the sessions kept.
class JournalSessions {
  public:
    // A line longer than this is no line the journal writes (a device ID of 1,022 bytes, every
    // byte escaped, and a path of 4,096 fit four times over): skipped as torn.
    static constexpr std::size_t MAX_LINE = 64 * 1024;
    // Only the sessions `keep` accepts are kept (by the first line of each); null keeps all.
    explicit JournalSessions(std::function<bool(const JournalEntry&)> keep = {})
        : keep_(std::move(keep)) {}
    // The next line, without its newline.
    void add(const std::string& line);
    // The next write, as a line or the record gives it.
    void add(const JournalEntry& entry);
    // The sessions kept, in the order of their first write; each session's lists sorted.
    std::vector<JournalSession> finish();
    int skipped() const { return skipped_; }
    // Every port the journal's sessions name, in order of first appearance.
    const std::vector<std::string>& ports() const { return ports_; }

  private:
    std::function<bool(const JournalEntry&)> keep_;
    std::vector<JournalSession> sessions_;
    std::map<std::string, std::size_t> index_;  // id -> kept session, or NOT_KEPT
    std::vector<bool> one_backup_;  // every line of the session so far names its first's backup
    std::vector<std::string> ports_;
    std::set<std::string> port_seen_;  // ports_ as a set: one lookup a write, whatever their count
    int skipped_ = 0;
    std::size_t line_ = 0;
    static constexpr std::size_t NOT_KEPT = ~std::size_t{0};
};

// The sessions of the journal's lines, as the journal file would give them. `skipped` counts the
// lines that are not writes of a session (torn by a kill, or of an older form).
std::vector<JournalSession> journal_sessions(const std::vector<std::string>& lines, int& skipped);

// The sessions read back (from the service record): those `keep` accepted, and every port named.
struct JournalRead {
    std::vector<JournalSession> sessions;
    std::vector<std::string> ports;
};

}  // namespace records
