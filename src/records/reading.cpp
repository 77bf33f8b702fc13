// SPDX-License-Identifier: MIT
#include "records/reading.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "commands/frames.h"
#include "io/trace.h"
#include "service/service.h"

namespace records {

std::optional<std::string> read_sessions(Database* db, JournalRead& read,
                                         std::function<bool(const JournalEntry&)> keep) {
    read = {};
    if (db == nullptr) return std::nullopt;
    // Row by row, in the order of the writes: no more in memory than the sessions kept.
    JournalSessions sessions(std::move(keep));
    Statement rows(db->handle(),
                   "SELECT w.session, s.port, s.device, w.address, w.value, w.old, "
                   "coalesce(s.backup, ''), coalesce(s.undoes, ''), w.time, s.duplicate, "
                   "coalesce(s.model, '') "
                   "FROM writes w JOIN sessions s ON s.id = w.session "
                   // Imported sessions first, then those recorded here in the order they were:
                   // the last session is the last recorded, whatever clocks or imports say.
                   "ORDER BY s.imported DESC, s.sequence, s.started, s.rowid, w.id");
    if (!rows.ok()) return db->error_text("cannot read the writes");
    JournalEntry e;
    int rc = SQLITE_OK;
    while ((rc = rows.step()) == SQLITE_ROW) {
        e.session = rows.text(0);
        e.port = rows.text(1);
        e.device = rows.text(2);
        e.address = static_cast<int>(rows.integer(3));
        e.value = static_cast<int>(rows.integer(4));
        e.old = rows.optional_integer(5);
        e.backup = rows.text(6);
        e.undoes = rows.text(7);
        e.time = rows.text(8);
        e.duplicate = rows.integer(9) != 0;
        e.model = rows.text(10);
        sessions.add(e);
    }
    if (rc != SQLITE_DONE) return db->error_text("cannot read the writes");
    read.ports = sessions.ports();
    read.sessions = sessions.finish();
    return std::nullopt;
}

namespace {

constexpr const char* SESSION_COLUMNS =
    "SELECT id, started, coalesce(ended, ''), port, device, model, serial, operation, "
    "coalesce(reason, ''), coalesce(backup, ''), coalesce(undoes, ''), coalesce(trace, ''), "
    "status, signal, imported FROM sessions ";

SessionRecord session_of(const Statement& s) {
    SessionRecord r;
    r.id = s.text(0);
    r.started = s.text(1);
    r.ended = s.text(2);
    r.port = s.text(3);
    r.device = s.text(4);
    r.model = s.text(5);
    r.serial = s.text(6);
    r.operation = s.text(7);
    r.reason = s.text(8);
    r.backup = s.text(9);
    r.undoes = s.text(10);
    r.trace = s.text(11);
    r.status = s.optional_integer(12);
    r.signal = s.optional_integer(13);
    r.imported = s.integer(14) != 0;
    return r;
}

// A session's writes, commands and pages, by the statements given (each takes its id).
struct Details {
    explicit Details(sqlite3* db)
        : writes(db,
                 "SELECT address, value, old, name, time FROM writes WHERE session = ? "
                 "ORDER BY id"),
          actions(db, "SELECT kind, detail, time FROM actions WHERE session = ? ORDER BY id"),
          pages(db, "SELECT file FROM pages WHERE session = ? ORDER BY id") {}
    bool fill(SessionRecord& r) {
        writes.reset();
        writes.bind(1, r.id);
        int rc;
        while ((rc = writes.step()) == SQLITE_ROW)
            r.writes.push_back({static_cast<int>(writes.integer(0)),
                                static_cast<int>(writes.integer(1)), writes.optional_integer(2),
                                writes.text(3), writes.text(4)});
        if (rc != SQLITE_DONE) return false;
        actions.reset();
        actions.bind(1, r.id);
        while ((rc = actions.step()) == SQLITE_ROW)
            r.actions.push_back({actions.text(0), actions.text(1), actions.text(2)});
        if (rc != SQLITE_DONE) return false;
        pages.reset();
        pages.bind(1, r.id);
        while ((rc = pages.step()) == SQLITE_ROW) r.pages.push_back(pages.text(0));
        if (rc != SQLITE_DONE) return false;
        find_counter(r);
        return true;
    }
    Statement writes, actions, pages;
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::optional<std::string> list_sessions(Database* db, const SessionFilter& filter,
                                         const std::function<void(SessionRecord&&)>& each) {
    if (db == nullptr) return std::nullopt;
    Statement sessions(db->handle(), (std::string(SESSION_COLUMNS) +
                                      "WHERE started >= ? "
                                      "ORDER BY sequence DESC, imported DESC, started DESC, "
                                      "rowid DESC")
                                         .c_str());
    Details details(db->handle());
    if (!sessions.ok() || !details.writes.ok() || !details.actions.ok() || !details.pages.ok())
        return db->error_text("cannot read the sessions");
    sessions.bind(1, filter.since);
    const std::string printer = lower(filter.printer);
    int rc;
    while ((rc = sessions.step()) == SQLITE_ROW) {
        SessionRecord r = session_of(sessions);
        if (!printer.empty() && lower(r.device).find(printer) == std::string::npos &&
            lower(r.model).find(printer) == std::string::npos &&
            lower(r.serial).find(printer) == std::string::npos)
            continue;
        if (!details.fill(r)) return db->error_text("cannot read a session");
        each(std::move(r));
    }
    if (rc != SQLITE_DONE) return db->error_text("cannot read the sessions");
    return std::nullopt;
}

std::optional<SessionRecord> find_session(Database* db, const std::string& id, std::string& error) {
    error.clear();
    if (db == nullptr) return std::nullopt;
    Statement s(db->handle(), (std::string(SESSION_COLUMNS) +
                               (id.empty() ? "ORDER BY imported, sequence DESC, rowid DESC LIMIT 1"
                                           : "WHERE id = ?"))
                                  .c_str());
    if (!id.empty()) s.bind(1, id);
    const int rc = s.step();
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) {
        error = db->error_text("cannot read the session");
        return std::nullopt;
    }
    SessionRecord r = session_of(s);
    Details details(db->handle());
    if (!details.fill(r)) {
        error = db->error_text("cannot read the session");
        return std::nullopt;
    }
    return r;
}

SessionEnd session_end(const SessionRecord& r) {
    if (r.imported) return SessionEnd::Imported;
    if (!r.status) return SessionEnd::NotRecorded;
    return *r.status == 0 ? SessionEnd::Done : SessionEnd::Failed;
}

std::string end_words(const SessionRecord& r) {
    switch (session_end(r)) {
        case SessionEnd::Imported:
            return "imported from the old journal";
        case SessionEnd::NotRecorded:
            // Stopped at once, killed, the power lost: the record cannot tell which.
            return "did not end (no end was recorded)";
        case SessionEnd::Done:
            return "ok";
        case SessionEnd::Failed:
            break;
    }
    return "status " + std::to_string(*r.status) +
           (r.signal ? " (signal " + std::to_string(*r.signal) + ")" : "");
}

void find_counter(SessionRecord& r) {
    // The bytes before the first write to each, and the last written.
    std::optional<int> before[2], after[2];
    bool written = false;
    for (const WriteRow& w : r.writes) {
        const int k = w.address - vudovo::EE_PROTECT_COUNTER;
        if (k != 0 && k != 1) continue;
        if (!after[k]) before[k] = w.old;
        after[k] = w.value;
        written = true;
    }
    r.counter_before.reset();
    r.counter_after.reset();
    if (!written) return;
    // A byte the session did not write is not known here: the counter then is not either.
    if (before[0] && before[1]) r.counter_before = counter_value(*before[0], *before[1]);
    if (after[0] && after[1]) r.counter_after = counter_value(*after[0], *after[1]);
}

std::string session_summary(const SessionRecord& r) {
    std::vector<std::string> parts;
    std::map<int, int> last;  // address -> the value written last
    std::map<int, std::optional<int>> first_old;
    for (const WriteRow& w : r.writes) {
        if (!first_old.count(w.address)) first_old[w.address] = w.old;
        last[w.address] = w.value;
    }
    auto wrote = [&](int a) { return last.count(a) != 0; };
    if (!r.undoes.empty()) parts.push_back("undo of " + r.undoes);
    if (wrote(vudovo::EE_PROTECT_COUNTER) || wrote(vudovo::EE_PROTECT_COUNTER + 1)) {
        const std::string before =
            r.counter_before ? std::to_string(*r.counter_before) : std::string("?");
        const std::string after =
            r.counter_after ? std::to_string(*r.counter_after) : std::string("?");
        parts.push_back("counter " + before + " -> " + after);
    }
    if (wrote(vudovo::EE_DESTINATION))
        parts.push_back(std::string("destination ") +
                        vudovo::market_destination_name(last[vudovo::EE_DESTINATION]));
    if (wrote(vudovo::EE_INK_CHARGE_FLAG) || wrote(vudovo::EE_INK_CHARGE_FLAG + 1))
        parts.push_back("ink charge flag reset");
    if (wrote(vudovo::EE_BID_ADJUSTMENT)) {
        const auto& old = first_old[vudovo::EE_BID_ADJUSTMENT];
        const std::string now =
            io::hex_byte(static_cast<unsigned>(last[vudovo::EE_BID_ADJUSTMENT]));
        parts.push_back(old ? "Bi-D " + io::hex_byte(static_cast<unsigned>(*old)) + " -> " + now
                            : "Bi-D " + now);
    }
    int cleanings = 0;
    for (const ActionRow& a : r.actions) cleanings += a.kind == "head cleaning";
    if (cleanings == 1) parts.push_back("head cleaning");
    if (cleanings > 1) parts.push_back("head cleaning x" + std::to_string(cleanings));
    // What the destination step writes with the destination byte is part of setting it.
    auto destination_step = [](const std::string& name) {
        return name.rfind("destination", 0) == 0 || name.rfind("model-number", 0) == 0;
    };
    std::map<int, std::string> names;
    for (const WriteRow& w : r.writes) names[w.address] = w.name;
    int others = 0;
    for (const auto& [a, v] : last) {
        const bool named = a == vudovo::EE_PROTECT_COUNTER || a == vudovo::EE_PROTECT_COUNTER + 1 ||
                           a == vudovo::EE_DESTINATION || a == vudovo::EE_INK_CHARGE_FLAG ||
                           a == vudovo::EE_INK_CHARGE_FLAG + 1 || a == vudovo::EE_BID_ADJUSTMENT ||
                           (wrote(vudovo::EE_DESTINATION) && destination_step(names[a]));
        others += !named;
    }
    if (others > 0 && r.undoes.empty())
        parts.push_back(std::to_string(others) + " other address" + (others == 1 ? "" : "es") +
                        " written");
    if (!r.pages.empty())
        parts.push_back(std::to_string(r.pages.size()) + " page" +
                        (r.pages.size() == 1 ? "" : "s") + " printed");
    if (parts.empty()) return r.writes.empty() ? "read only" : "nothing changed";
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

}  // namespace records
