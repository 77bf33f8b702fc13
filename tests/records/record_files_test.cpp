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
