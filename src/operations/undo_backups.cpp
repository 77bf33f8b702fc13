// undo and backups: what one session wrote put back from the backup it made before its first
// write, and the list of backups with the sessions that made them.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "operations/address_list.h"
#include "operations/eeprom_io.h"
#include "operations/plans.h"
#include "operations/progress.h"
#include "operations/run.h"
#include "session/journal_reader.h"
#include "terminal/shown_text.h"

namespace operations {

namespace {

// Takes one earlier session back to the bytes in its backup file, and lists backup files beside
// the sessions that name them. For an undo, find_undo picks the session from the journal and loads
// its backup before the printer is touched. Inside one run.link call, undo then identifies the
// printer, reads all of it, plans the writes, backs up the present bytes and writes. UndoResult
// carries the outcome out of that call to say_undo and to the checks that choose the exit status.
// list_backups works from the journal and the directory alone.
struct UndoResult {
    session::JournalSession session;
    std::string model;
    UndoPlan plan;
    bool written = false;  // --yes and not refused: the writes were made (as far as not_taken says)
    bool not_taken = false;
};

// Shared by the report, the refusal and the --force warning, so all three word the count alike:
// one row gives "1 address the session did not write (...)", two give "2 addresses ...".
std::string outside_text(const std::vector<Row>& outside) {
    std::vector<int> addresses;
    for (const Row& d : outside) addresses.push_back(d.address);
    return std::to_string(outside.size()) + " address" + (outside.size() == 1 ? "" : "es") +
           " the session did not write (" + address_list_text(addresses) + ")";
}

// Fills the JSON result first, whatever the output mode, and prints text only without --json. undo
// calls it before it fails a refused plan, so the differences are reported in that case too.
void say_undo(const UndoResult& u, Run& run) {
    const OperationRequest& o = run.request();
    const std::vector<Row>& rows = u.plan.writes;
    nlohmann::json& r = run.result();
    r["session"] = u.session.id;
    r["backup"] = u.session.backup;
    r["model"] = u.model;
    // An empty plan reports false even with --yes, since no byte had to change.
    r["written"] = u.written && !rows.empty();
    r["addresses"] = rows_json(rows);
    if (!u.plan.outside.empty()) r["differences"] = rows_json(u.plan.outside);
    if (o.json) return;
    const int planned = static_cast<int>(u.session.addresses.size());
    std::printf("Session %s on %s (%s) wrote %d address%s: %s\n",
                terminal::shown_text(u.session.id).c_str(),
                terminal::shown_text(u.session.port).c_str(),
                terminal::shown_text(u.session.device).c_str(), planned, planned == 1 ? "" : "es",
                address_list_text(u.session.addresses).c_str());
    std::printf("Backup: %s\n", terminal::shown_path(u.session.backup).c_str());
    if (!u.plan.outside.empty()) {
        std::printf(
            "The printer differs from the backup at %s (old: the printer, new: the "
            "backup):\n",
            outside_text(u.plan.outside).c_str());
        print_rows(u.plan.outside, false);
    }
    if (u.plan.refused) return;  // nothing is planned on a printer the backup may not be of
    if (rows.empty()) {
        std::printf(
            "Nothing to undo: the printer holds the backup's bytes at every address "
            "the session wrote.\n");
        return;
    }
    std::printf("%s %zu address%s on the printer (%s):\n", o.yes ? "Put back" : "Would put back",
                rows.size(), rows.size() == 1 ? "" : "es", terminal::shown_text(u.model).c_str());
    print_rows(rows, o.yes);
    if (!o.yes) std::printf("Nothing was written: add --yes to write these.\n");
}

}  // namespace

// Returns nothing on success and otherwise the message for the user, which undo turns into a usage
// error. With --session the id alone decides; without it the newest suitable session on the port
// is taken.
std::optional<std::string> find_undo(const OperationRequest& o, session::JournalSession& session,
                                     EepromBytes& backup) {
    std::vector<session::JournalSession> sessions;
    int skipped = 0;
    if (auto e = session::read_journal_sessions(o.journal, sessions, skipped)) return e;
    // Points into sessions, which is not changed after the journal is read, so the pointer holds
    // until the copy into session below.
    const session::JournalSession* chosen = nullptr;
    const std::string listed = "vudovo-service backups lists the sessions that can be undone";
    if (!o.session.empty()) {
        for (const session::JournalSession& s : sessions) {
            // There is no break, so if an id occurred twice the later entry would be used. Neither
            // the port nor undoes is tested here, which makes naming the id the way to reverse an
            // undo.
            if (s.id == o.session) chosen = &s;
        }
        if (chosen == nullptr)
            return "no session " + terminal::shown_text(o.session) + " in the journal " +
                   terminal::shown_path(o.journal) + ": " + listed;
        if (chosen->backup.empty())
            return "session " + terminal::shown_text(chosen->id) +
                   " made no backup (--no-backup, or the virtual printer), so it cannot be "
                   "undone";
    } else {
        // An undo is not undone by default: after one that was stopped, the next finishes it.
        for (const session::JournalSession& s : sessions) {
            if (s.port == o.port && !s.backup.empty() && s.undoes.empty() &&
                (chosen == nullptr || s.last_line > chosen->last_line))
                chosen = &s;
        }
        if (chosen == nullptr)
            return "no session on " + terminal::shown_text(o.port) +
                   " with a backup in the journal " + terminal::shown_path(o.journal) + ": " +
                   listed + ", and --session ID names one";
    }
    session = *chosen;
    if (auto e = read_dump(session.backup, backup))
        return "the backup of session " + terminal::shown_text(session.id) + ": " +
               terminal::shown_text(*e);
    return std::nullopt;
}

// Puts back what one session wrote, from the backup it made before its first write: exactly
// its addresses, and only on the printer it was made of.
int undo(Run& run) {
    const OperationRequest& o = run.request();
    UndoResult u;
    EepromBytes backup{};
    if (auto e = find_undo(o, u.session, backup))
        return run.end(run.fail(OPERATION_USAGE_STATUS, *e));
    EepromBytes present{};
    // These outlive the lambda because a return inside it ends only the link work; the code after
    // it tells from them why the work ended early.
    std::optional<std::string> backup_error;
    bool this_model = false;
    int written = 0;
    const int planned = static_cast<int>(u.session.addresses.size());
    // The plan is not known yet, so the session's address count stands in as the number of writes,
    // or 0 without --yes.
    Progress progress(write_phases(256, o.yes ? planned : 0));
    const int status = run.link([&] {
        this_model = identified_as_this_printer(o, progress, u.model);
        if (!this_model) return;
        read_all(o, present, progress, 1);
        u.plan = undo_plan(u.session.addresses, backup, present, o.force);
        // Replaces that estimate with the real count: a session of 8 addresses whose plan holds 3
        // writes goes from 8 steps to 3, and a refused plan or a run without --yes goes to 0.
        const int writes = o.yes && !u.plan.refused ? static_cast<int>(u.plan.writes.size()) : 0;
        progress.set_steps(2, writes);
        progress.set_steps(3, writes);
        if (u.plan.refused || !o.yes || u.plan.writes.empty()) return;
        // This undo is a session's write too: what it changes is backed up first.
        if (o.undoing) o.undoing(u.session.id);
        backup_error = back_up(o, present, u.model);
        // Without a backup of the present bytes nothing is written, and u.written stays false.
        if (backup_error) return;
        u.written = true;
        u.not_taken = !write_verified(o, u.plan.writes, progress, 2, written);
    });
    progress.finish();
    // Signal statuses are nonzero too, so they have to be tested before the general failure
    // branch.
    if (status >= SIGNAL_BASE) {
        run.stopped(written > 0 ? writes_stopped(written, u.plan.writes.size())
                                : "while reading the printer; nothing was written");
    } else if (status != 0) {
        run.add_to_error(written_text(written, u.plan.writes.size()));
    }
    // Must come before the model check: when the link failed, this_model may be false only because
    // identification never finished.
    if (status != 0) return run.end(status);
    if (!this_model) return run.end(run.fail(OPERATION_REFUSED_STATUS, refused_model(u.model)));
    if (backup_error)
        return run.end(run.fail(OPERATION_USAGE_STATUS, backup_refusal(*backup_error)));
    // Asked only when writing was begun, and before say_undo, so lost writes end the run without a
    // report of bytes put back.
    if (u.written && lost_writes(o)) return run.end(run.fail(OPERATION_USAGE_STATUS, LOST_WRITES));
    say_undo(u, run);
    if (u.plan.refused)
        return run.end(run.fail(
            OPERATION_REFUSED_STATUS,
            "the printer's EEPROM differs from the backup at " + outside_text(u.plan.outside) +
                ": another printer, or changed since; nothing was written (--force undoes "
                "the session's writes all the same)"));
    // Printed with --json as well, where say_undo has returned before its text.
    if (!u.plan.outside.empty())
        std::fprintf(stderr,
                     "vudovo-service: --force: the printer differs from the backup at %s; "
                     "those were left as they are\n",
                     outside_text(u.plan.outside).c_str());
    if (u.not_taken)
        return run.end(run.fail(OPERATION_REFUSED_STATUS,
                                "a write did not read back as written; the undo stopped there"));
    return run.end(0);
}

// The backups in their directory, each with the sessions whose writes it can undo.
int list_backups(Run& run) {
    namespace fs = std::filesystem;
    const OperationRequest& o = run.request();
    std::vector<session::JournalSession> sessions;
    int skipped = 0;
    if (auto e = session::read_journal_sessions(o.journal, sessions, skipped))
        return run.end(run.fail(OPERATION_USAGE_STATUS, *e));
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(o.backups, ec)) {
        std::error_code type_ec;
        // Each entry has its own error code, so one whose type cannot be read is passed over
        // without marking the whole listing as failed.
        if (entry.is_regular_file(type_ec) && entry.path().extension() == ".bin")
            files.push_back(entry.path().string());
    }
    // A directory that does not exist counts as holding no backups; the journal may still name
    // some.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return run.end(run.fail(OPERATION_USAGE_STATUS,
                                "cannot list the backups in " + o.backups + ": " + ec.message()));
    std::sort(files.begin(), files.end());
    auto same_file = [](const std::string& a, const std::string& b) {
        std::error_code e;
        // Equal text is tried first because equivalent fails for a file that is gone, and a
        // missing backup must still match its own name. For files that exist, it joins spellings
        // such as a.bin and ./a.bin.
        return a == b || fs::equivalent(a, b, e);
    };
    // A backup a session names that is not in the directory (removed, or kept elsewhere).
    for (const session::JournalSession& s : sessions) {
        if (s.backup.empty()) continue;
        // files grows during this loop, so two sessions naming the same missing path add it once.
        // These additions follow the sorted names, in session order.
        if (std::none_of(files.begin(), files.end(),
                         [&](const std::string& f) { return same_file(f, s.backup); }))
            files.push_back(s.backup);
    }
    nlohmann::json list = nlohmann::json::array();
    int unbacked = 0;
    // Each comparison adds 1 for a session with no backup and 0 otherwise.
    for (const session::JournalSession& s : sessions) unbacked += s.backup.empty();
    if (!o.json) std::printf("Backups in %s:\n", terminal::shown_path(o.backups).c_str());
    for (const std::string& f : files) {
        std::error_code e;
        const bool exists = fs::is_regular_file(f, e);
        nlohmann::json entry = {
            {"file", f}, {"exists", exists}, {"sessions", nlohmann::json::array()}};
        if (!o.json)
            std::printf("%s%s\n", terminal::shown_text(f).c_str(), exists ? "" : "  (missing)");
        int listed = 0;
        for (const session::JournalSession& s : sessions) {
            if (s.backup.empty() || !same_file(f, s.backup)) continue;
            nlohmann::json addresses = nlohmann::json::array();
            for (int a : s.addresses) addresses.push_back(hex2(a));
            nlohmann::json session = {{"session", s.id},
                                      {"port", s.port},
                                      {"device", s.device},
                                      {"writes", s.writes},
                                      {"addresses", addresses}};
            // The key is present only for a session that was itself an undo.
            if (!s.undoes.empty()) session["undoes"] = s.undoes;
            entry["sessions"].push_back(session);
            ++listed;
            const std::string undid =
                s.undoes.empty() ? std::string() : ", undoing " + terminal::shown_text(s.undoes);
            if (!o.json)
                std::printf(
                    "  session %s on %s (%s)%s: %d write%s to %zu address%s: %s\n",
                    terminal::shown_text(s.id).c_str(), terminal::shown_text(s.port).c_str(),
                    terminal::shown_text(s.device).c_str(), undid.c_str(), s.writes,
                    s.writes == 1 ? "" : "s", s.addresses.size(),
                    s.addresses.size() == 1 ? "" : "es", address_list_text(s.addresses).c_str());
        }
        if (!o.json && listed == 0) std::printf("  no write in the journal names it\n");
        list.push_back(entry);
    }
    if (!o.json) {
        if (files.empty()) std::printf("  none\n");
        if (unbacked > 0)
            std::printf(
                "%d session%s in the journal made no backup (--no-backup, or the "
                "virtual printer).\n",
                unbacked, unbacked == 1 ? "" : "s");
        // This count and the one of sessions without a backup appear in the text only; the JSON
        // result has just the directory and the backups.
        if (skipped > 0)
            std::printf("%d line%s of the journal %s not a whole write of a session.\n", skipped,
                        skipped == 1 ? "" : "s", skipped == 1 ? "is" : "are");
    }
    run.result()["directory"] = o.backups;
    run.result()["backups"] = list;
    return run.end(0);
}

}  // namespace operations
