// SPDX-License-Identifier: MIT
// The record's own files and nothing else, on any filesystem: a whole session under every
// failure SQLite's VFS can meet (the Nth read, write, sync, lock or shared-memory map), a
// filesystem without shared memory, several sessions making a new record at once, the files
// beside the record that are not its own, and the order of sessions whatever the clocks say.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "records/database.h"
#include "records/fault_vfs.h"
#include "records/import.h"
#include "records/journal_text.h"
#include "records/reading.h"
#include "records/service_record.h"
#include "records/side_files.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using records::Database;

constexpr int ADDRESSES[] = {0x2C, 0x2D, 0x10, 0x11};

struct Outcome {
    bool began = false;
    std::vector<int> taken;  // the writes the record said it holds
    std::vector<std::string> errors;
    std::vector<std::string> said;
};

// A session as the program records one: open, its row, four writes, a command, its end.
Outcome run_session(const std::string& path, const std::string& id = "S") {
    Outcome o;
    std::string error;
    auto db = Database::open(path, Database::Access::Write, error,
                             [&](const std::string& text) { o.said.push_back(text); });
    if (!db) {
        o.errors.push_back(error);
        return o;
    }
    auto r = records::ServiceRecord::begin(
        std::move(db),
        {id, "/dev/parport0", "MFG:Revur;MDL:VUDOVO 710;", "VUDOVO 710", "", "counter", ""}, error);
    if (!r) {
        o.errors.push_back(error);
        return o;
    }
    o.began = true;
    for (int a : ADDRESSES) {
        if (auto e = r->write(a, 0, 0x90))
            o.errors.push_back(*e);
        else
            o.taken.push_back(a);
    }
    if (auto e = r->action("head cleaning")) o.errors.push_back(*e);
    if (auto e = r->end(0, "done", 0)) o.errors.push_back(*e);
    return o;
}

std::multiset<int> rows_of(const std::string& path) {
    std::string error;
    // Opened as the next session opens it: a migration cut short is finished first.
    auto db = Database::open(path, Database::Access::Write, error);
    EXPECT_TRUE(db) << error;
    std::multiset<int> out;
    if (!db) return out;
    records::Statement check(db->handle(), "PRAGMA integrity_check");
    EXPECT_EQ(check.step(), SQLITE_ROW);
    EXPECT_EQ(check.text(0), "ok");
    records::Statement rows(db->handle(), "SELECT address FROM writes");
    while (rows.step() == SQLITE_ROW) out.insert(static_cast<int>(rows.integer(0)));
    return out;
}

// Every failure point of a whole session, one at a time, on a new record and on one that holds
// a session already: no crash, every write the record said it took is there afterwards, and
// every failure names the file and SQLite's code.
TEST(RecordFaults, EveryFailurePointOfASessionWithholdsOnlyWhatItDidNotCommit) {
    test::TempDir dir("vudovo-faults");
    test::FaultVfs vfs;
    int points = 0;
    for (const bool existing : {false, true}) {
        for (const test::Fault kind : test::FAULTS) {
            int tried = 0;
            for (int n = 1; n < 2000; ++n) {
                const fs::path place = dir.path / ("n" + std::to_string(points));
                fs::create_directory(place);
                const std::string path = (place / "service.sqlite").string();
                if (existing) {
                    vfs.clear();
                    ASSERT_TRUE(run_session(path, "EARLIER").errors.empty());
                }
                vfs.fail(kind, n);
                const Outcome o = run_session(path);
                const bool fired = vfs.fired();
                vfs.clear();
                if (!fired) {
                    EXPECT_TRUE(o.errors.empty()) << o.errors.front();
                    break;
                }
                ++points;
                ++tried;
                const std::string what = std::string(test::fault_name(kind)) + " " +
                                         std::to_string(n) + (existing ? " (existing)" : " (new)");
                for (const std::string& e : o.errors) {
                    EXPECT_NE(e.find(path), std::string::npos) << what << ": " << e;
                    EXPECT_NE(e.find("(SQLITE_"), std::string::npos) << what << ": " << e;
                }
                const std::multiset<int> rows = rows_of(path);
                for (int a : o.taken)
                    EXPECT_GE(rows.count(a), 1u + (existing ? 1u : 0u))
                        << what << ": 0x" << std::hex << a;
                fs::remove_all(place);
            }
            EXPECT_GT(tried, 0) << test::fault_name(kind) << " was never met";
            std::printf("%s, %s record: %d failure points\n", test::fault_name(kind),
                        existing ? "an existing" : "a new", tried);
        }
    }
    std::printf("%d failure points in all\n", points);
}

// A filesystem whose shared memory cannot be mapped (a network home's): the record takes a
// rollback journal, says so once, and records the whole session.
TEST(RecordFaults, WithoutSharedMemoryTheRecordKeepsARollbackJournal) {
    test::TempDir dir("vudovo-noshm");
    test::FaultVfs vfs;
    const std::string path = (dir.path / "service.sqlite").string();
    vfs.fail(test::Fault::ShmMap, 1, true);
    const Outcome o = run_session(path);
    EXPECT_TRUE(vfs.fired());
    EXPECT_TRUE(o.errors.empty()) << o.errors.front();
    EXPECT_EQ(o.taken.size(), 4u);
    int rollback_said = 0;
    for (const std::string& text : o.said)
        rollback_said +=
            text.find("keeps a rollback journal, not a write-ahead log") != std::string::npos;
    EXPECT_EQ(rollback_said, 1);
    // The next session on it: a rollback journal from the start, said again, all recorded.
    const Outcome next = run_session(path, "NEXT");
    EXPECT_TRUE(next.errors.empty());
    vfs.clear();
    EXPECT_EQ(rows_of(path).size(), 8u);
    std::string error;
    auto db = Database::open(path, Database::Access::Write, error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->journal(), Database::Journal::Wal) << "shared memory back: WAL again";
}

TEST(RecordFaults, NetworkFilesystemsAreKnownByTheirKind) {
    EXPECT_STREQ(records::network_filesystem(0x01021997), "9p");
    EXPECT_STREQ(records::network_filesystem(0x6969), "NFS");
    EXPECT_STREQ(records::network_filesystem(0xFF534D42), "CIFS");
    EXPECT_EQ(records::network_filesystem(0xEF53), nullptr) << "ext4";
    EXPECT_EQ(records::network_filesystem(0x01021994), nullptr) << "tmpfs";
}

// Two, four, eight sessions making a new record at the same moment: one makes the file, one
// migrates it, and every one records its session.
TEST(RecordCreation, SessionsStartedTogetherOnANewStateDirectoryAllRecord) {
    test::TempDir dir("vudovo-creators");
    for (int round = 0; round < 50; ++round) {
        const int sessions = round % 3 == 0 ? 2 : round % 3 == 1 ? 4 : 8;
        const fs::path place = dir.path / ("r" + std::to_string(round));
        fs::create_directory(place);
        const std::string path = (place / "service.sqlite").string();
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < sessions; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go[1]);
                char c;
                if (::read(go[0], &c, 1) < 0) ::_exit(3);  // the end of the pipe: go
                const Outcome o = run_session(path, "S" + std::to_string(i));
                for (const std::string& e : o.errors) std::fprintf(stderr, "%s\n", e.c_str());
                ::_exit(o.began && o.errors.empty() && o.taken.size() == 4 ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);  // all released at once: their reads end
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round << " of " << sessions;
        }
        EXPECT_EQ(rows_of(path).size(), 4u * static_cast<unsigned>(sessions));
        fs::remove_all(place);
    }
}

}  // namespace

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A database left as a crash leaves it: its log not yet copied into it. The live connection's
// files are copied aside while it is open.
void crashed_copy(const std::string& sql, const fs::path& to) {
    test::TempDir scratch("vudovo-crashed");
    const fs::path p = scratch.path / "db.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    fs::copy_file(p, to, fs::copy_options::overwrite_existing);
    fs::copy_file(p.string() + "-wal", to.string() + "-wal", fs::copy_options::overwrite_existing);
    sqlite3_close(db);
}

}  // namespace

// What stands beside the record or in its place is the record's own, or it is named, refused
// and left as it is: never applied, adopted, repaired or deleted.
TEST(RecordFiles, OnlyTheRecordsOwnFilesAreOpened) {
    test::TempDir dir("vudovo-beside");
    const fs::path record = dir.path / "service.sqlite";
    ASSERT_TRUE(run_session(record.string(), "MINE").errors.empty());
    const std::string mine = read_file(record);

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // given the record's path, once it is ours
        const char* says;                           // empty: opened, the record's rows kept
    };
    const Case cases[] = {
        {"another database's log beside the record",
         [](const fs::path& r) {
             test::TempDir other("vudovo-other");
             crashed_copy("CREATE TABLE theirs(x); INSERT INTO theirs VALUES (1);",
                          other.path / "x.sqlite");
             fs::copy_file(other.path / "x.sqlite-wal", r.string() + "-wal");
         },
         "is not the record's own log"},
        {"a log that is a link",
         [](const fs::path& r) { ::symlink("/dev/null", (r.string() + "-wal").c_str()); },
         "is a symbolic link"},
        {"shared memory that is a directory",
         [](const fs::path& r) { fs::create_directory(r.string() + "-shm"); },
         "is not a regular file (a directory)"},
        {"a log of junk",
         [](const fs::path& r) { std::ofstream(r.string() + "-wal") << std::string(4096, 'j'); },
         "it is not an SQLite write-ahead log"},
        {"another program's database",
         [](const fs::path& r) {
             fs::remove(r);
             sqlite3* db = nullptr;
             sqlite3_open(r.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES ('theirs');",
                          nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "is an SQLite database of another program"},
        {"a version 2 file with other tables",
         [](const fs::path& r) {
             fs::remove(r);
             sqlite3* db = nullptr;
             sqlite3_open(r.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE sessions(x); PRAGMA user_version = 2;", nullptr,
                          nullptr, nullptr);
             sqlite3_close(db);
         },
         "is an SQLite database of another program"},
        {"the record's own log, after a crash",
         [](const fs::path& r) {
             fs::remove(r);
             std::string error;
             auto db = Database::open(r.string(), Database::Access::Write, error);
             ASSERT_TRUE(db) << error;
             db.reset();
             test::TempDir scratch("vudovo-own");
             // The record as a session killed after its write left it.
             fs::copy_file(r, scratch.path / "service.sqlite");
             sqlite3* raw = nullptr;
             sqlite3_open((scratch.path / "service.sqlite").c_str(), &raw);
             sqlite3_exec(raw,
                          "PRAGMA journal_mode = WAL; INSERT INTO sessions(id, started, port, "
                          "sequence) VALUES ('KILLED', '2026-12-01T10:00:00Z', 'virtual', 1);",
                          nullptr, nullptr, nullptr);
             fs::copy_file(scratch.path / "service.sqlite", r,
                           fs::copy_options::overwrite_existing);
             fs::copy_file(scratch.path / "service.sqlite-wal", r.string() + "-wal");
             sqlite3_close(raw);
         },
         ""},
    };
    for (const Case& c : cases) {
        fs::remove(record.string() + "-wal");
        fs::remove_all(record.string() + "-shm");
        { std::ofstream(record, std::ios::binary | std::ios::trunc) << mine; }
        c.make(record);
        const std::string before = read_file(record);
        std::string beside_before;
        if (fs::is_regular_file(fs::symlink_status(record.string() + "-wal")))
            beside_before = read_file(record.string() + "-wal");
        std::string error;
        auto db = Database::open(record.string(), Database::Access::Write, error);
        if (std::string(c.says).empty()) {
            ASSERT_TRUE(db) << c.name << ": " << error;
            records::Statement s(db->handle(), "SELECT count(*) FROM sessions WHERE id = 'KILLED'");
            ASSERT_EQ(s.step(), SQLITE_ROW);
            EXPECT_EQ(s.integer(0), 1) << c.name << ": the committed row is there";
            continue;
        }
        EXPECT_FALSE(db) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(dir.path.string()), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(read_file(record) == before) << c.name << ": the record is left as it was";
        if (!beside_before.empty()) {
            EXPECT_TRUE(read_file(record.string() + "-wal") == beside_before)
                << c.name << ": the log is left as it was";
        }
    }
}

// A record of an earlier version, from before the program marked its files, is its own: brought
// up with its rows and marked; reading it leaves it as it is.
TEST(RecordFiles, AnEarlierVersionsRecordIsMigratedAndMarkedOnlyByASession) {
    test::TempDir dir("vudovo-earlier");
    const fs::path record = dir.path / "service.sqlite";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(record.c_str(), &raw), SQLITE_OK);
    sqlite3_create_function(
        raw, "address_name", 1, SQLITE_UTF8, nullptr,
        [](sqlite3_context* c, int, sqlite3_value**) {
            sqlite3_result_text(c, "-", 1, SQLITE_STATIC);
        },
        nullptr, nullptr);
    ASSERT_FALSE(records::migrate(raw, 2));
    ASSERT_EQ(sqlite3_exec(raw,
                           "INSERT INTO sessions(id, started, port) VALUES "
                           "('OLD', '2026-12-01T10:00:00Z', 'virtual');"
                           "INSERT INTO sessions(id, started, port, operation) VALUES "
                           "('JOURNAL', '2026-11-01T10:00:00Z', 'virtual', 'journal');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    const std::string before = read_file(record);
    std::string error;
    EXPECT_FALSE(Database::open(record.string(), Database::Access::Read, error));
    EXPECT_NE(error.find("run a session"), std::string::npos) << error;
    EXPECT_TRUE(read_file(record) == before) << "a read changes nothing";
    auto db = Database::open(record.string(), Database::Access::Write, error);
    ASSERT_TRUE(db) << error;
    records::Statement mark(db->handle(), "PRAGMA application_id");
    ASSERT_EQ(mark.step(), SQLITE_ROW);
    EXPECT_EQ(mark.integer(0), records::APPLICATION_ID);
    auto last = records::find_session(db.get(), "", error);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, "OLD");
    auto old = records::find_session(db.get(), "JOURNAL", error);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->imported);
}

// Sessions in the order they were recorded here, whatever their clocks said; an old journal
// imported later takes its place by its own times and never becomes the last session.
TEST(RecordOrder, TheLastSessionIsTheLastRecordedHere) {
    test::TempDir dir("vudovo-order");
    const std::string record = (dir.path / "service.sqlite").string();
    ASSERT_TRUE(run_session(record, "FIRST").errors.empty());
    ASSERT_TRUE(run_session(record, "SECOND").errors.empty());
    {
        // Its clock set back (a flat battery): it began, by its own account, in 2001.
        std::string error;
        auto db = Database::open(record, Database::Access::Write, error);
        ASSERT_FALSE(
            db->exec("UPDATE sessions SET started = '2001-01-01T00:00:00Z' "
                     "WHERE id = 'SECOND'"));
    }
    const fs::path journal = dir.path / "journal.log";
    {
        records::JournalEntry e;
        e.time = "2099-01-01T00:00:00Z";  // from a future of its own: still not the last
        e.session = "OLDJOURNAL";
        e.port = "/dev/parport0";
        e.device = "d";
        e.address = 0x2C;
        e.value = 0x11;
        e.old = 0x9D;
        e.backup = "/b/old.bin";
        std::ofstream(journal) << records::journal_line(e) << "\n"
                               << "zzzz session=TORN port=\"p\" device=\"d\" address=2C value=00\n";
    }
    std::string error;
    auto db = Database::open(record, Database::Access::Write, error);
    ASSERT_TRUE(db) << error;
    records::ImportResult imported;
    ASSERT_FALSE(records::import_journal(*db, journal.string(), imported));
    EXPECT_EQ(imported.sessions, 1);
    EXPECT_EQ(imported.skipped, 1) << "a time that is no time";
    auto last = records::find_session(db.get(), "", error);
    ASSERT_TRUE(last) << error;
    EXPECT_EQ(last->id, "SECOND");
    records::JournalRead read;
    ASSERT_FALSE(records::read_sessions(db.get(), read));
    ASSERT_EQ(read.sessions.size(), 3u);
    EXPECT_EQ(read.sessions.back().id, "SECOND") << "undo takes the last recorded";
    std::vector<std::string> listed;
    ASSERT_FALSE(records::list_sessions(db.get(), {}, [&](records::SessionRecord&& s) {
        listed.push_back(s.id + (s.imported ? " imported" : ""));
    }));
    // SECOND's own clock put it in 2001: the import stands after FIRST, which began last before
    // it, and before SECOND, recorded after FIRST.
    EXPECT_EQ(listed, (std::vector<std::string>{"SECOND", "OLDJOURNAL imported", "FIRST"}));
    auto old = records::find_session(db.get(), "OLDJOURNAL", error);
    ASSERT_TRUE(old);
    EXPECT_EQ(records::end_words(*old), "imported from the old journal");
}

TEST(RecordOrder, TimesAreCheckedAsTimes) {
    for (const char* good :
         {"2027-01-04T12:00:00Z", "2024-02-29T23:59:59Z", "2016-12-31T23:59:60Z"})
        EXPECT_TRUE(records::valid_time(good)) << good;
    for (const char* bad : {"zzzz", "2027-13-45T00:00:00Z", "2027-02-30T00:00:00Z",
                            "2023-02-29T00:00:00Z", "2027-01-04T24:00:00Z", "2027-01-04", ""})
        EXPECT_FALSE(records::valid_time(bad)) << bad;
    EXPECT_TRUE(records::valid_time("2027-02-28", true));
    EXPECT_FALSE(records::valid_time("2027-02-30", true));
    EXPECT_FALSE(records::valid_time("2027-13-45", true));
}

// The record's directory is this user's alone: one open to others is made 0700 by a session and
// said; one of another user's is refused.
TEST(RecordFiles, TheRecordsDirectoryIsThisUsersAlone) {
    test::TempDir dir("vudovo-mode");
    const fs::path state = dir.path / "state";
    fs::create_directory(state);
    ::chmod(state.c_str(), 0777);
    const std::string record = (state / "service.sqlite").string();
    std::string error;
    EXPECT_FALSE(Database::open(record, Database::Access::Read, error)) << "nothing there yet";
    struct stat st {};
    ASSERT_EQ(::stat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u) << "a read changes nothing";
    const Outcome o = run_session(record);
    EXPECT_TRUE(o.errors.empty());
    ASSERT_EQ(::stat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_FALSE(o.said.empty());
    EXPECT_NE(o.said[0].find("was open to other users; it is made 0700"), std::string::npos);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(Database::open(record, Database::Access::Write, error));
        EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    }
}

namespace {

std::string journal_lines(const char* end) {
    std::string text;
    for (const char* id : {"J1", "J2"}) {
        records::JournalEntry e;
        e.time = "2026-12-01T10:00:00Z";
        e.session = id;
        e.port = "/dev/parport0";
        e.device = "d";
        e.address = 0x2C;
        e.old = 0x90;
        text += records::journal_line(e) + end;
    }
    return text;
}

}  // namespace

// The old journal: lines ended CR LF are read; a stop rolls the import back whole, and the next
// session takes it; two sessions importing at once take it once.
TEST(RecordImport, CrLfLinesAStopAndTwoImportersAtOnce) {
    test::TempDir dir("vudovo-import");
    const std::string record = (dir.path / "service.sqlite").string();
    const std::string journal = (dir.path / "journal.log").string();
    std::ofstream(journal, std::ios::binary) << journal_lines("\r\n");
    std::string error;
    auto db = Database::open(record, Database::Access::Write, error);
    ASSERT_TRUE(db) << error;
    records::ImportResult r;
    const auto stopped = records::import_journal(*db, journal, r, [] { return true; });
    ASSERT_TRUE(stopped);
    EXPECT_NE(stopped->find("was stopped; nothing of it was taken"), std::string::npos) << *stopped;
    EXPECT_FALSE(r.imported);
    ASSERT_FALSE(records::import_journal(*db, journal, r));
    EXPECT_TRUE(r.imported);
    EXPECT_EQ(r.writes, 2);
    EXPECT_EQ(r.skipped, 0) << "CR LF lines are lines";
    db.reset();

    // Two sessions at once on a journal neither has taken.
    const std::string second = (dir.path / "second.sqlite").string();
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) < 0) ::_exit(3);
            std::string e;
            auto d = Database::open(second, Database::Access::Write, e);
            records::ImportResult took;
            if (!d || records::import_journal(*d, journal, took)) ::_exit(1);
            ::_exit(took.imported ? 10 : 11);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    std::multiset<int> ends;
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ends.insert(WEXITSTATUS(status));
    }
    EXPECT_EQ(ends, (std::multiset<int>{10, 11})) << "one imports, the other finds it done";
    EXPECT_EQ(rows_of(second).size(), 2u);
}

// An index that no longer holds its table's rows (a page written back from before) is found
// when a session may have ended in the middle: the record is refused as damaged, not read as a
// session that wrote nothing, and left as it is.
TEST(RecordFiles, ADamagedIndexIsFoundAfterASessionThatDidNotEnd) {
    test::TempDir dir("vudovo-index");
    const std::string record = (dir.path / "service.sqlite").string();
    ASSERT_TRUE(run_session(record, "FIRST").errors.empty());
    auto root_page = [&](std::int64_t& page, int& size) {
        std::string error;
        auto db = Database::open(record, Database::Access::Read, error);
        ASSERT_TRUE(db) << error;
        records::Statement s(db->handle(),
                             "SELECT rootpage, (SELECT page_size FROM pragma_page_size) "
                             "FROM sqlite_schema WHERE name = 'writes_by_session'");
        ASSERT_EQ(s.step(), SQLITE_ROW);
        page = s.integer(0);
        size = static_cast<int>(s.integer(1));
    };
    std::int64_t page = 0;
    int size = 0;
    root_page(page, size);
    std::string index_before(static_cast<std::size_t>(size), '\0');
    {
        std::ifstream in(record, std::ios::binary);
        in.seekg((page - 1) * size);
        in.read(index_before.data(), size);
    }
    {
        // A session killed after its writes: no end recorded.
        std::string error;
        auto r =
            records::ServiceRecord::begin(Database::open(record, Database::Access::Write, error),
                                          {"KILLED", "virtual", "", "", "", "counter", ""}, error);
        ASSERT_TRUE(r) << error;
        ASSERT_FALSE(r->write(0x2C, 0, 0x90));
    }
    {
        std::fstream out(record, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp((page - 1) * size);
        out.write(index_before.data(), size);
    }
    const std::string before = read_file(record);
    std::string error;
    EXPECT_FALSE(Database::open(record, Database::Access::Write, error));
    EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
    EXPECT_NE(error.find("writes_by_session"), std::string::npos) << error;
    EXPECT_TRUE(read_file(record) == before) << "left as it is";
}
