// SPDX-License-Identifier: MIT
// backups: the EEPROM backups in their directory, each with the sessions of the record that
// made it, and what keeps a session from being undone (a backup missing, outside the directory,
// damaged, or disagreeing with the record). Talks to no printer; reads only its own backups.
#include "session/backups.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "io/shown_text.h"
#include "operations/address_list.h"
#include "operations/eeprom_io.h"
#include "operations/plans.h"
#include "operations/run.h"
#include "records/import.h"
#include "records/reading.h"

namespace operations {

namespace {

// Joins the files found in the backup directory with the write sessions read from the record, and
// reports the result as text and JSON. list_backups gathers both, backups_listing attaches session
// indexes to files, and say_session reports one session under its file. The indexes and the
// default-undo pointers refer to journal.sessions, so that vector must stay unchanged until the
// output is done. The JSON result is built in both modes; the json flag only holds back the text.
// A state outside the cases gets an empty word.
const char* state_word(session::BackupState s) {
    switch (s) {
        case session::BackupState::Good:
            return "good";
        case session::BackupState::Missing:
            return "missing";
        case session::BackupState::Outside:
            return "outside";
        case session::BackupState::NotRegular:
            return "not-regular";
        case session::BackupState::WrongSize:
            return "damaged";
        case session::BackupState::OtherOwner:
            return "other-owner";
        case session::BackupState::Linked:
            return "linked";
        case session::BackupState::DirectoryNotOwn:
            return "directory-not-own";
    }
    return "";
}

// Appends the session to the entry's sessions in either mode, then prints it unless json is set.
// takes marks the session that an undo naming only the port would pick.
void say_session(const records::JournalSession& s, const std::vector<Row>& disagree, bool takes,
                 nlohmann::json& entry, bool json) {
    nlohmann::json addresses = nlohmann::json::array();
    for (int a : s.addresses) addresses.push_back(hex2(a));
    nlohmann::json j = {{"session", s.id},  {"port", s.port},     {"device", s.device},
                        {"model", s.model}, {"writes", s.writes}, {"addresses", addresses},
                        {"default", takes}};
    // These three keys are present only when they have something to say, so a reader of the JSON
    // must take a missing key as none or false.
    if (!s.undoes.empty()) j["undoes"] = s.undoes;
    if (s.duplicate) j["duplicate"] = true;
    if (!disagree.empty()) j["disagreements"] = rows_json(disagree);
    entry["sessions"].push_back(j);
    if (json) return;
    const std::string undid =
        s.undoes.empty() ? std::string() : ", undoing " + io::shown_text(s.undoes);
    std::printf(
        "  session %s on %s (%s)%s: %d write%s to %zu address%s: %s%s\n",
        io::shown_text(s.id).c_str(), io::shown_text(s.port).c_str(),
        io::shown_text(records::printer_name(s.model, s.device)).c_str(), undid.c_str(), s.writes,
        s.writes == 1 ? "" : "s", s.addresses.size(), s.addresses.size() == 1 ? "" : "es",
        address_list_text(s.addresses).c_str(),
        takes ? ("  <- undo --port " + io::shown_text(s.port) + " takes this one").c_str() : "");
    if (s.duplicate)
        std::printf(
            "    its id stands for more than one session (lines on other ports): it "
            "cannot be undone by its id\n");
    if (!disagree.empty()) {
        std::vector<int> at;
        for (const Row& r : disagree) at.push_back(r.address);
        std::printf(
            "    the backup disagrees with the service record at %s: changed since it was made\n",
            address_list_text(at).c_str());
    }
}

}  // namespace

// Directory files come first and keep their order, including those no session names; paths found
// only in the record follow in the order sessions first mention them. A file may collect several
// sessions, and their indexes stay ascending because sessions are walked once from the front.
std::vector<BackupListing> backups_listing(
    const std::vector<BackupFile>& in_directory,
    const std::vector<records::JournalSession>& sessions,
    const std::function<BackupFile(const std::string&)>& look) {
    std::vector<BackupListing> listing;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> by_inode;
    std::map<std::string, std::size_t> by_path;
    for (const BackupFile& f : in_directory) {
        // emplace keeps the first index when two names share one inode, so a session that reaches
        // that file by yet another path is put under the earlier name.
        by_inode.emplace(std::make_pair(f.dev, f.ino), listing.size());
        by_path.emplace(f.path, listing.size());
        listing.push_back({f, {}});
    }
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const std::string& path = sessions[i].backup;
        if (path.empty()) continue;
        auto known = by_path.find(path);
        if (known == by_path.end()) {
            // Looked at once, without following a link: the same file by another path is the
            // directory's entry; anything else an entry of its own.
            const BackupFile f = look(path);
            // listing.size() stands for no match: it is one past the last entry, and becomes the
            // right index once the new entry is pushed.
            std::size_t at = listing.size();
            // Only a Good file is matched by device and inode; in other states those numbers may
            // be just the zeros that look started with.
            if (f.state == session::BackupState::Good) {
                if (auto same = by_inode.find({f.dev, f.ino}); same != by_inode.end())
                    at = same->second;
            }
            if (at == listing.size()) listing.push_back({f, {}});
            known = by_path.emplace(path, at).first;
        }
        listing[known->second].sessions.push_back(i);
    }
    return listing;
}

int list_backups(Run& run) {
    const OperationRequest& o = run.request();
    records::JournalRead journal;
    std::string error, notice;
    const auto db = records::open_for_reading(o.record, o.journal, error, notice);
    if (!notice.empty()) std::fprintf(stderr, "vudovo-service: %s\n", notice.c_str());
    if (!error.empty())
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::NoRecord, error));
    if (auto e = records::read_sessions(db.get(), journal))
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::NoRecord, *e));
    auto look = [&](const std::string& path) {
        // Zeroed first so that dev and ino have defined values whatever backup_state leaves in st.
        struct stat st {};
        BackupFile f{path, session::backup_state(o.backups, path, &st), 0, 0};
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        return f;
    };
    std::vector<BackupFile> files;
    // A directory that does not exist (ENOENT) gives an empty listing; any other failure to open
    // it ends the command, since an empty list would then mislead.
    if (DIR* d = ::opendir(o.backups.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (!session::is_backup_name(e->d_name)) continue;
            files.push_back(look(o.backups + "/" + e->d_name));
        }
        ::closedir(d);
    } else if (errno != ENOENT) {
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::FileRefused,
                                "cannot list the backups in " + io::shown_path(o.backups) + ": " +
                                    std::strerror(errno)));
    }
    // readdir promises no order; sorting by path makes the listing repeatable and has to come
    // before backups_listing, which hands out indexes.
    std::sort(files.begin(), files.end(),
              [](const BackupFile& a, const BackupFile& b) { return a.path < b.path; });
    const auto listing = backups_listing(files, journal.sessions, look);
    // The session a bare undo takes on each port.
    const std::vector<const records::JournalSession*> defaults = default_undos(journal.sessions);

    nlohmann::json list = nlohmann::json::array();
    int unbacked = 0;
    for (const records::JournalSession& s : journal.sessions) unbacked += s.backup.empty();
    if (!o.json) std::printf("Backups in %s:\n", io::shown_path(o.backups).c_str());
    for (const BackupListing& l : listing) {
        const bool good = l.file.state == session::BackupState::Good;
        // exists is false just for Missing and Outside; a damaged or linked file still counts as
        // existing, with state telling the rest. sessions starts as an empty array, so a file no
        // session names still has the key.
        nlohmann::json entry = {{"file", l.file.path},
                                {"exists", l.file.state != session::BackupState::Missing &&
                                               l.file.state != session::BackupState::Outside},
                                {"state", state_word(l.file.state)},
                                {"sessions", nlohmann::json::array()}};
        if (!o.json) {
            const std::string why = session::backup_state_text(l.file.state);
            std::printf("%s%s\n", io::shown_path(l.file.path).c_str(),
                        good ? "" : ("  (" + why + "; not read)").c_str());
        }
        // A good backup is read once, for the sessions that recorded what it must hold.
        EepromBytes bytes{};
        bool read = false;
        for (std::size_t i : l.sessions) {
            const records::JournalSession& s = journal.sessions[i];
            std::vector<Row> disagree;
            if (good && !s.first_old.empty()) {
                // read_backup's result counts as true on failure, so read becomes true only when
                // the backup was read; later sessions of the same file then reuse bytes.
                if (!read) read = !session::read_backup(o.backups, l.file.path, bytes);
                if (read) disagree = backup_disagreements(s.first_old, bytes);
            }
            // binary_search compares pointers, so defaults must be in ascending address order,
            // which for elements of one vector is session order. s has to be a reference into
            // journal.sessions; a copy's address would not be found.
            const bool takes = std::binary_search(defaults.begin(), defaults.end(), &s);
            say_session(s, disagree, takes, entry, o.json);
        }
        if (!o.json && l.sessions.empty())
            std::printf("  no write in the service record names it\n");
        list.push_back(entry);
    }
    if (!o.json) {
        if (listing.empty()) std::printf("  none\n");
        if (unbacked > 0)
            std::printf(
                "%d session%s in the service record made no backup (--no-backup, or the "
                "virtual printer).\n",
                unbacked, unbacked == 1 ? "" : "s");
    }
    run.result()["directory"] = o.backups;
    run.result()["backups"] = list;
    return run.end(0);
}

}  // namespace operations
