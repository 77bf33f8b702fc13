// SPDX-License-Identifier: MIT
// undo and backups: what one session wrote put back from the backup it made before its first
// write, and the list of backups with the sessions that made them.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "io/shown_text.h"
#include "operations/address_list.h"
#include "operations/eeprom_io.h"
#include "operations/plans.h"
#include "operations/progress.h"
#include "operations/run.h"
#include "ports/device_id.h"
#include "records/import.h"
#include "records/reading.h"

namespace operations {

namespace {

// Filled in stages by undo(): find_undo sets the session, the callback given to run.link sets the
// model, plan and not_taken, and the write count is copied in once the link has ended. say_undo
// reads it only after ended_before_result has let the run go on.
struct UndoResult {
    records::JournalSession session;
    std::string model;
    UndoPlan plan;
    int writes = 0;  // the writes the printer took
    // Set when write_verified reports failure. It becomes a refusal only after say_undo has shown
    // the result.
    bool not_taken = false;
};

// Shared by the printed report, the refusal and the --force warning, so all three word it alike:
// one row gives "1 address the session did not write (...)", three rows give "3 addresses ...".
std::string outside_text(const std::vector<Row>& outside) {
    std::vector<int> addresses;
    for (const Row& d : outside) addresses.push_back(d.address);
    return std::to_string(outside.size()) + " address" + (outside.size() == 1 ? "" : "es") +
           " the session did not write (" + address_list_text(addresses) + ")";
}

// Fills the JSON result first and prints the text only without --json. undo() calls it before it
// tests for a refusal, so it must also cope with a refused plan.
void say_undo(const UndoResult& u, Run& run) {
    const OperationRequest& o = run.request();
    const std::vector<Row>& rows = u.plan.writes;
    nlohmann::json& r = run.result();
    r["session"] = u.session.id;
    // Compared as plain text, so a second name for the same device is still recorded here; only
    // the printed line below asks same_port.
    if (u.session.port != o.port) r["session_port"] = u.session.port;
    r["backup"] = u.session.backup;
    r["model"] = u.model;
    // Taken from the writes made, not from the plan: a run without --yes has planned rows but
    // reports false.
    r["written"] = u.writes > 0;
    r["addresses"] = rows_json(rows);
    if (!u.plan.outside.empty()) r["differences"] = rows_json(u.plan.outside);
    if (o.json) return;
    // Counts what the session wrote, which can exceed the rows to put back: of 5 addresses, 2 may
    // already hold the backup's bytes, leaving 3 rows.
    const int planned = static_cast<int>(u.session.addresses.size());
    // The port written now, and the session's own spelling of it where that differs.
    std::printf("Undo on %s%s\n", io::shown_text(o.port).c_str(),
                u.session.port == o.port
                    ? ""
                    : (" (the session wrote " + io::shown_text(u.session.port) +
                       (ports::same_port(u.session.port, o.port) ? ", the same device)"
                                                                 : ": another port)"))
                          .c_str());
    std::printf("Session %s on %s (%s) wrote %d address%s: %s\n",
                io::shown_text(u.session.id).c_str(), io::shown_text(u.session.port).c_str(),
                io::shown_text(u.session.device).c_str(), planned, planned == 1 ? "" : "es",
                address_list_text(u.session.addresses).c_str());
    std::printf("Backup: %s\n", io::shown_path(u.session.backup).c_str());
    // Comes before the return for a refused plan, so a refused run still shows which bytes led to
    // it.
    if (!u.plan.outside.empty()) {
        std::printf(
            "The printer differs from the backup at %s (old: the printer, new: the "
            "backup):\n",
            outside_text(u.plan.outside).c_str());
        print_rows(u.plan.outside, false);
    }
    if (u.plan.refused) return;  // nothing is planned on a printer the backup may not be of
    // Returning here keeps the advice to add --yes from appearing when there is nothing to write.
    if (rows.empty()) {
        std::printf(
            "Nothing to undo: the printer holds the backup's bytes at every address "
            "the session wrote.\n");
        return;
    }
    std::printf("%s %zu address%s on the printer (%s):\n", o.yes ? "Put back" : "Would put back",
                rows.size(), rows.size() == 1 ? "" : "es", io::shown_text(u.model).c_str());
    print_rows(rows, o.yes);
    if (!o.yes) std::printf("Nothing was written: add --yes to write these.\n");
}

}  // namespace

// Returns a message on failure and nothing on success. The session is copied out before its backup
// is read, so on failure the outputs may be partly set and must not be used. No printer is needed
// for any of it.
std::optional<std::string> find_undo(const OperationRequest& o, records::JournalSession& session,
                                     EepromBytes& backup) {
    records::JournalRead journal;
    // Only the session named, where one is; which session on this port is default_undo's to
    // say, in one place.
    auto keep = [&](const records::JournalEntry& e) {
        // With no session named every entry is kept, because default_undo has to choose among them
        // and the refusal names the ports found.
        return o.session.empty() || e.session == o.session;
    };
    std::string error, notice;
    const auto db = records::open_for_reading(o.record, o.journal, error, notice);
    // A notice does not stop the search. It goes to stderr, apart from the report on stdout.
    if (!notice.empty()) std::fprintf(stderr, "vudovo-service: %s\n", notice.c_str());
    if (!error.empty()) return error;
    if (auto e = records::read_sessions(db.get(), journal, keep)) return e;
    const std::string in_journal = " in the service record " + io::shown_path(o.record);
    const std::string listed = "vudovo-service backups lists the sessions that can be undone";
    const records::JournalSession* chosen = nullptr;
    if (!o.session.empty()) {
        // The filter let through only entries with this ID, so the first session is the one named;
        // an empty list leaves the pointer null.
        if (!journal.sessions.empty()) chosen = &journal.sessions.front();
        if (chosen == nullptr)
            return "no session " + io::shown_text(o.session) + in_journal + ": " + listed;
        // An ID that fits several sessions is refused before its backup or addresses are relied
        // on.
        if (chosen->duplicate)
            return "session " + io::shown_text(o.session) +
                   " stands for more than one "
                   "session" +
                   in_journal +
                   " (its lines name more than one port): it cannot "
                   "be told which to undo";
        if (chosen->backup.empty())
            return "session " + io::shown_text(chosen->id) +
                   " made no backup (--no-backup, or the virtual printer), so it cannot be "
                   "undone";
    } else {
        chosen = default_undo(journal.sessions, o.port);
        if (chosen == nullptr) {
            std::string ports;
            for (const std::string& p : journal.ports)
                ports += (ports.empty() ? "" : ", ") + io::shown_text(p);
            return "no session on " + io::shown_text(o.port) + " with a backup" + in_journal +
                   (ports.empty() ? " (it has none)" : " (it has sessions on " + ports + ")") +
                   ": give --port as the session had it, or --session ID; " + listed;
        }
    }
    // Applies however the session was chosen: undo() compares the recorded old bytes with the
    // backup, and a missing one would leave an address unchecked.
    if (chosen->old_missing)
        return "session " + io::shown_text(chosen->id) +
               " has a write with no record of the byte before it, so its backup cannot be "
               "checked against it: it is not undone";
    // The pointer leads into the local journal, so the session is copied before that goes out of
    // scope.
    session = *chosen;
    if (auto e = session::read_backup(o.backups, session.backup, backup))
        return "the backup of session " + io::shown_text(session.id) + ": " + *e;
    return std::nullopt;
}

// Puts back what one session wrote, from the backup it made before its first write: exactly
// its addresses, and only on the printer it was made of.
int undo(Run& run) {
    // The order matters: session and backup are checked before the link is opened, then one link
    // covers identifying, reading, planning, backing up and writing, and the report follows once
    // it has ended.
    const OperationRequest& o = run.request();
    UndoResult u;
    EepromBytes backup{};
    if (auto e = find_undo(o, u.session, backup))
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::NothingToUndo, *e));
    // A backup that disagrees with the record's own account of the bytes before the session was
    // changed since it was made: what it would put back is not what was there.
    if (const auto changed = backup_disagreements(u.session.first_old, backup); !changed.empty()) {
        std::vector<int> at;
        for (const Row& r : changed) at.push_back(r.address);
        const std::string text = "the backup " + io::shown_path(u.session.backup) +
                                 " disagrees with the service record's bytes before the "
                                 "session at " +
                                 address_list_text(at);
        // Stored before --force is considered, so refused and forced runs both carry the
        // disagreements.
        run.result()["disagreements"] = rows_json(changed);
        if (!o.force)
            return run.end(run.fail(OPERATION_REFUSED_STATUS, io::Reason::ChangedSince,
                                    text + ": it was changed since; nothing was written (--force "
                                           "undoes from it all the same)"));
        std::fprintf(stderr, "vudovo-service: --force: %s; undoing from it all the same\n",
                     text.c_str());
    }
    EepromBytes present{};
    std::optional<std::string> backup_error;
    bool this_model = false;
    const int planned = static_cast<int>(u.session.addresses.size());
    // The plan is not known yet, so the session's full address count stands in as the upper bound,
    // or 0 without --yes. set_steps corrects it after the read, for example from 5 to 3.
    Progress progress(write_phases(256, o.yes ? planned : 0));
    const int status = run.link([&] {
        this_model = identified_as_this_printer(run, progress, u.model);
        // A printer that does not match is left before its EEPROM is read; this_model stays false
        // for ended_before_result.
        if (!this_model) return;
        read_all(run, present, progress, 1);
        // Needs the complete read above, since the plan depends on the bytes the printer holds
        // now.
        u.plan = undo_plan(u.session.addresses, backup, present, o.force);
        const int writes = o.yes && !u.plan.refused ? static_cast<int>(u.plan.writes.size()) : 0;
        progress.set_steps(2, writes);
        progress.set_steps(3, writes);
        // The last way out before anything changes: a refused plan, a run without --yes or an
        // empty plan makes neither a backup nor a write.
        if (u.plan.refused || !o.yes || u.plan.writes.empty()) return;
        // This undo is a session's write too: what it changes is backed up first.
        run.host().undoing(u.session.id);
        backup_error = back_up(run, present, u.model);
        // Without a backup of the present bytes nothing is written; the error is kept for
        // ended_before_result.
        if (backup_error) return;
        u.not_taken = !write_verified(run, u.plan.writes, progress, 2);
    });
    progress.finish();
    u.writes = run.writes();
    // A value here means the run is already over, with its exit status, and no report is made.
    if (auto ended =
            ended_before_result(run, status, u.plan.writes, this_model, u.model, backup_error))
        return *ended;
    say_undo(u, run);
    if (u.plan.refused)
        return run.end(run.fail(
            OPERATION_REFUSED_STATUS, io::Reason::ChangedSince,
            "the printer's EEPROM differs from the backup at " + outside_text(u.plan.outside) +
                ": another printer, or changed since; nothing was written (--force undoes "
                "the session's writes all the same)"));
    // Reached only when the plan was not refused. If the session wrote 10 and 11 and the printer
    // also differs at 40, then 40 is named here but not written.
    if (!u.plan.outside.empty())
        std::fprintf(stderr,
                     "vudovo-service: --force: the printer differs from the backup at %s; "
                     "those were left as they are\n",
                     outside_text(u.plan.outside).c_str());
    if (u.not_taken)
        return run.end(run.fail(OPERATION_REFUSED_STATUS, io::Reason::NotReadBack,
                                "a write did not read back as written; the undo stopped there"));
    // Status 0 covers a completed undo, a run without --yes and one with nothing to undo.
    return run.end(0);
}

}  // namespace operations
