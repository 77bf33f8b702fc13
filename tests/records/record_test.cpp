// SPDX-License-Identifier: MIT
// The service record: the text journal's lines as earlier versions wrote them, the database's
// schema and its migrations, the file checks before SQLite opens it, each write committed before
// its frame's last byte, the import of an old journal once, and what a session is said to have
// done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/frames.h"
#include "io/trace.h"
#include "link/port.h"
#include "machine/machine.h"
#include "records/import.h"
#include "records/journal_text.h"
#include "records/reading.h"
#include "records/service_record.h"
#include "records/test_recorder.h"
#include "session/eeprom_watch.h"
#include "virtual_pc.h"

namespace {

namespace fs = std::filesystem;

// A directory of its own for each test.
class RecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vudovo-record-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    std::string path(const char* name = "service.sqlite") const { return (dir_ / name).string(); }
    std::unique_ptr<records::Database> open(const std::string& p, std::string& error) {
        return records::Database::open(p, records::Database::Access::Write, error);
    }
    std::unique_ptr<records::ServiceRecord> begin(const std::string& id,
                                                  const std::string& port = "/dev/parport0") {
        std::string error;
        auto db = open(path(), error);
        EXPECT_TRUE(db) << error;
        if (!db) return nullptr;
        auto r = records::ServiceRecord::begin(
            std::move(db), {id, port, "Revur VUDOVO 710", "VUDOVO 710", "", "counter", ""}, error);
        EXPECT_TRUE(r) << error;
        return r;
    }
    std::vector<std::string> journal_rows() {
        std::string error;
        auto db = open(path(), error);
        records::Statement rows(db->handle(),
                                "SELECT session, address, name, value, coalesce(old, '-'), "
                                "coalesce(backup, '-') FROM journal");
        std::vector<std::string> out;
        while (rows.step() == SQLITE_ROW) {
            std::string line;
            for (int c = 0; c < 6; ++c) line += (c ? " " : "") + rows.text(c);
            out.push_back(line);
        }
        return out;
    }
    fs::path dir_;
};

TEST(JournalText, FieldsAreQuotedSoThatARecordIsOneLine) {
    struct Case {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"RUVIZ VUDOVO 710", "\"RUVIZ VUDOVO 710\""},
        {"", "\"\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"x\n2026-12-24T00:00:00Z address=00", "\"x\\x0A2026-12-24T00:00:00Z address=00\""},
        {"\x1b[2J\r\t", "\"\\x1B[2J\\x0D\\x09\""},
        {"caf\xc3\xa9\xff\x7f", "\"caf\\xC3\\xA9\\xFF\\x7F\""},
    };
    for (const auto& c : cases) EXPECT_EQ(records::journal_quoted(c.text), c.quoted) << c.text;
}

TEST(JournalText, ALineReadsBackAsItWasWrittenWhateverItsFieldsHold) {
    records::JournalEntry e;
    e.time = "2026-12-24T00:00:00Z";
    e.session = "20261224T000000Z-7";
    e.port = "/dev/par\"port 0";
    e.device = "MFG:\"x\\\"\n2026 session=forged address=00 value=00\xff";
    e.backup = "/state/backups/a \"b\".bin";
    e.undoes = "20261224T000000Z-1";
    e.address = 0x2C;
    e.value = 0x00;
    e.old = 0x90;
    const auto back = records::parse_journal_line(records::journal_line(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->session, e.session);
    EXPECT_EQ(back->port, e.port);
    EXPECT_EQ(back->device, e.device);
    EXPECT_EQ(back->backup, e.backup);
    EXPECT_EQ(back->undoes, e.undoes);
    EXPECT_EQ(back->address, 0x2C);
    EXPECT_EQ(back->old, 0x90);

    const std::string good =
        "2026-12-24T00:00:00Z session=s port=\"p\" device=\"d\" address=2C "
        "name=protect-counter-low value=00";
    ASSERT_TRUE(records::parse_journal_line(good));
    for (const std::string& line : {
             std::string("2026-12-24T00:00:00Z session=s port=\"vi"),  // torn by a kill
             good.substr(0, good.size() - 1),                          // value cut short
             // Before lines named their session.
             std::string("2026-12-22T15:04:05Z port=\"virtual\" device=\"v\" address=2C "
                         "name=protect-counter-low value=00"),
             std::string("garbage"), std::string(""),
             good + " address=2D",                    // a field twice
             good.substr(0, good.size() - 2) + "0G",  // not hexadecimal
             good.substr(0, good.size() - 2) + "0a",  // not as the journal writes a byte
             std::string("2026-12-24T00:00:00Z session=s port=\"p\\q\" device=\"d\" address=2C "
                         "value=00"),  // an escape the journal never writes
         }) {
        EXPECT_FALSE(records::parse_journal_line(line)) << line;
    }
}

// A migration from every older schema keeps what the record held: a version-1 record (sessions
// and writes, no names) opened by this program is brought to the current version, its writes
// named, the journal view reading them.
TEST_F(RecordTest, AVersionOneRecordIsBroughtUpWithItsRowsKept) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &raw), SQLITE_OK);
    ASSERT_FALSE(records::migrate(raw, 1));
    EXPECT_EQ(records::schema_version(raw), 1);
    ASSERT_EQ(sqlite3_exec(raw,
                           "INSERT INTO sessions(id, started, port, device, backup) VALUES "
                           "('S', '2026-12-01T10:00:00Z', '/dev/parport0', 'd', '/b/x.bin');"
                           "INSERT INTO writes(session, time, address, value, old) VALUES "
                           "('S', '2026-12-01T10:00:01Z', 44, 0, 144);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    ::chmod(path().c_str(), 0600);
    std::string error;
    auto db = open(path(), error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(records::schema_version(db->handle()), records::SCHEMA_VERSION);
    db.reset();
    EXPECT_EQ(journal_rows(),
              (std::vector<std::string>{"S 2C protect-counter-low 00 90 /b/x.bin"}));
}

// The record is opened only as the program's own file; anything else is named and left as it
// is: never replaced, repaired or deleted.
TEST_F(RecordTest, OnlyTheProgramsOwnDatabaseIsOpened) {
    std::string error;
    ASSERT_TRUE(open(path("good.sqlite"), error)) << error;
    std::ofstream(path("text.sqlite")) << "not a database, but text long enough to be read as a "
                                          "header of a database file by SQLite's pager";
    ::chmod(path("text.sqlite").c_str(), 0600);
    ::symlink(path("good.sqlite").c_str(), path("link.sqlite").c_str());
    ::mkfifo(path("fifo.sqlite").c_str(), 0600);
    fs::create_directory(path("dir.sqlite"));
    ::link(path("good.sqlite").c_str(), path("second-name.sqlite").c_str());
    {
        auto newer = open(path("newer.sqlite"), error);
        ASSERT_TRUE(newer);
        ASSERT_FALSE(newer->exec("PRAGMA user_version = 99"));
    }
    {
        auto damaged = open(path("damaged.sqlite"), error);
        ASSERT_TRUE(damaged);
        ASSERT_FALSE(
            damaged->exec("PRAGMA journal_mode = DELETE; CREATE TABLE t(x);"
                          "INSERT INTO t VALUES (randomblob(100000));"));
    }
    {
        // Scribbled over past the header: the pages' contents no longer what they say.
        const int fd = ::open(path("damaged.sqlite").c_str(), O_WRONLY);
        const std::string junk(8192, '\x55');
        ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 4096), 8192);
        ::close(fd);
    }
    {
        ASSERT_TRUE(open(path("readonly.sqlite"), error));
        ::chmod(path("readonly.sqlite").c_str(), 0400);
    }
    // Another user's record (the superuser can make one to try).
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_TRUE(open(path("theirs.sqlite"), error));
        ASSERT_EQ(::chown(path("theirs.sqlite").c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"theirs.sqlite", "belongs to another user"},
        {"text.sqlite", "is not an SQLite database"},
        {"link.sqlite", "is a symbolic link"},
        {"fifo.sqlite", "is not a regular file (a FIFO)"},
        {"dir.sqlite", "is not a regular file (a directory)"},
        {"second-name.sqlite", "has another name (a hard link)"},
        {"newer.sqlite", "has schema 99, newer than this program's"},
        {"damaged.sqlite", "is damaged"},
        {"readonly.sqlite", "is read-only"},
    };
    for (const Case& c : cases) {
        // The superuser writes a file of any mode: read-only is a mode for other users.
        if (root && std::string(c.name) == "readonly.sqlite") continue;
        if (!root && std::string(c.name) == "theirs.sqlite") continue;
        struct stat before {};
        ::lstat(path(c.name).c_str(), &before);
        EXPECT_FALSE(open(path(c.name), error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(path(c.name)), std::string::npos) << "names the file: " << error;
        struct stat after {};
        ASSERT_EQ(::lstat(path(c.name).c_str(), &after), 0) << c.name << " is still there";
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_size, before.st_size) << c.name << " left as it is";
    }
    // A record that does not exist yet is none for a reader, and is not made by it.
    EXPECT_FALSE(
        records::Database::open(path("none.sqlite"), records::Database::Access::Read, error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(fs::exists(path("none.sqlite")));
    // A read-only record can still be read.
    EXPECT_TRUE(
        records::Database::open(path("readonly.sqlite"), records::Database::Access::Read, error))
        << error;
}

TEST_F(RecordTest, ARecordIsMadeThisUsersAloneWhateverTheUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        const mode_t old = ::umask(mask);
        const std::string p = path(("u" + std::to_string(mask) + ".sqlite").c_str());
        std::string error;
        auto db = open(p, error);
        ::umask(old);
        ASSERT_TRUE(db) << error;
        ASSERT_FALSE(db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1);"));
        for (const std::string& f : {p, p + "-wal"}) {
            struct stat st {};
            ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f << " under umask " << std::oct << mask;
        }
    }
}

// The record is ahead of the printer, or nothing goes: a write the record cannot take (the disk
// full) withholds the frame's last byte, the printer drops the frame begun, the session ends
// with the reason and status 2, and what earlier sessions recorded is as it was.
TEST_F(RecordTest, AWriteTheRecordCannotTakeIsWithheldAndEarlierRowsStay) {
    {
        auto earlier = begin("EARLIER");
        ASSERT_FALSE(earlier->write(0x2C, 0x00, 0x90));
        ASSERT_FALSE(earlier->write(0x2D, 0x00, 0x01));
    }
    auto record = begin("NOW");
    // The disk full: the file may grow no further.
    ASSERT_FALSE(record->database().exec("PRAGMA max_page_count = 1"));
    std::string big(200000, 'x');
    test::VirtualPc pc;
    pc.printer.eeprom().write(0x2C, 0x90);
    test::RecordRecorder recorder(*record);
    ASSERT_TRUE(record->set_model(big)) << "the disk is full";
    session::EepromWatch watch(pc.printer, recorder);
    machine::Machine machine(pc.clock, pc.keys, &watch);
    vudovo::lpt_base = vudovo::read_lpt1_base();
    int status = 0;
    std::string reason;
    // The first write that does not fit in the pages the record has.
    for (int i = 0; i < 1000 && status == 0; ++i) {
        try {
            vudovo::eeprom_write(0x10, static_cast<std::uint8_t>(i));
        } catch (const machine::ProgramExit& e) {
            status = e.status;
            reason = e.reason;
        }
    }
    EXPECT_EQ(status, 2);
    EXPECT_NE(reason.find("not made: the service record '" + path() + "'"), std::string::npos)
        << reason;
    EXPECT_NE(reason.find("full"), std::string::npos) << reason;
    const int taken = static_cast<int>(watch.writes_taken().size());
    // The frame begun is dropped: the next byte the printer gets starts a command of its own.
    pc.printer.bios_print(0x00, machine::ForwardPath::Byte);
    EXPECT_EQ(pc.printer.eeprom().read(0x10), taken == 0 ? 0 : taken - 1)
        << "the withheld write never reached the printer";
    record.reset();
    const auto rows = journal_rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "EARLIER 2C protect-counter-low 00 90 -");
    EXPECT_EQ(rows[1], "EARLIER 2D protect-counter-high 00 01 -");
    EXPECT_EQ(static_cast<int>(rows.size()), 2 + taken) << "a row for each write taken, no more";
}

// The row of a write is committed before the printer has the frame's last byte: another reader
// of the record sees it then.
TEST_F(RecordTest, AWritesRowIsCommittedBeforeItsFramesLastByteGoesOn) {
    auto record = begin("S");
    struct Printer final : machine::LptDevice {
        test::VirtualPc& pc;
        std::string path;
        std::vector<int> rows_at_byte;
        Printer(test::VirtualPc& p, std::string f) : pc(p), path(std::move(f)) {}
        std::uint16_t base() const override { return pc.printer.base(); }
        std::uint8_t bios_print(std::uint8_t b, machine::ForwardPath path_) override {
            std::string error;
            auto reader = records::Database::open(path, records::Database::Access::Read, error);
            records::Statement n(reader->handle(), "SELECT count(*) FROM writes");
            rows_at_byte.push_back(n.step() == SQLITE_ROW ? static_cast<int>(n.integer(0)) : -1);
            return pc.printer.bios_print(b, path_);
        }
        std::uint8_t bios_status() override { return pc.printer.bios_status(); }
        std::uint8_t read_register(int o) override { return pc.printer.read_register(o); }
        void write_register(int o, std::uint8_t v) override { pc.printer.write_register(o, v); }
    };
    test::VirtualPc pc;
    Printer printer(pc, path());
    test::RecordRecorder recorder(*record);
    session::EepromWatch watch(printer, recorder);
    machine::Machine machine(pc.clock, pc.keys, &watch);
    vudovo::lpt_base = vudovo::read_lpt1_base();
    vudovo::eeprom_write(0x2C, 0x00);
    ASSERT_EQ(printer.rows_at_byte.size(), vudovo::FRAME_TEMPLATE_LENGTH + 2u);
    EXPECT_EQ(printer.rows_at_byte[vudovo::FRAME_TEMPLATE_LENGTH], 0) << "the address byte";
    EXPECT_EQ(printer.rows_at_byte.back(), 1) << "the value byte: its row is committed";
}

// The Bi-D write frame changes the EEPROM at 12h: it is a write like any other, in the record
// before its last byte goes, and named in the session's summary.
TEST_F(RecordTest, TheBiDWriteFrameIsAnEepromWriteOfTheRecord) {
    auto record = begin("S");
    test::VirtualPc pc;
    test::RecordRecorder recorder(*record);
    session::EepromWatch watch(pc.printer, recorder);
    machine::Machine machine(pc.clock, pc.keys, &watch);
    vudovo::lpt_base = vudovo::read_lpt1_base();
    vudovo::bid_write(0, 5);
    vudovo::bid_write(0, -3);
    EXPECT_EQ(pc.printer.eeprom().read(vudovo::EE_BID_ADJUSTMENT), 0xFD);
    ASSERT_EQ(watch.writes_taken().size(), 2u);
    record.reset();
    EXPECT_EQ(journal_rows(), (std::vector<std::string>{"S 12 bi-d-adjustment 05 - -",
                                                        "S 12 bi-d-adjustment FD 05 -"}));
}

// An old journal is imported once, in one transaction: good lines as writes of their sessions,
// torn, forged and older lines counted and left out; the same file again is not imported, and a
// journal that grew takes only its new sessions.
TEST_F(RecordTest, AnOldJournalIsImportedOnceAndWhatCannotBeReadIsCounted) {
    auto line = [](const std::string& session, const std::string& port, int address, int old,
                   const std::string& backup) {
        records::JournalEntry e;
        e.time = "2026-12-01T10:00:00Z";
        e.session = session;
        e.port = port;
        e.device = "RUVIZ VUDOVO 710";
        e.address = address;
        e.value = 0;
        if (old >= 0) e.old = old;
        e.backup = backup;
        return records::journal_line(e) + "\n";
    };
    const std::string journal = path("journal.log");
    records::JournalEntry long_entry;
    long_entry.time = "2026-12-01T10:00:00Z";
    long_entry.session = "L";
    long_entry.port = "usb";
    long_entry.device = std::string(records::JournalSessions::MAX_LINE - 300, 'd');
    long_entry.address = 0x40;
    long_entry.value = 1;
    long_entry.old = 0;
    long_entry.backup = "/b/l.bin";
    const std::string long_line = records::journal_line(long_entry) + "\n";
    ASSERT_GT(long_line.size(), 60'000u);
    {
        std::ofstream out(journal, std::ios::binary);
        out << line("A", "/dev/parport0", 0x2C, 0x90, "/b/a.bin")
            << line("A", "/dev/parport0", 0x2D, 0x01, "/b/a.bin")
            << "2026-12-22T15:04:05Z port=\"virtual\" device=\"v\" address=2C value=00\n"  // older
            << line("B", "usb", 0x10, -1, "") << line("A", "usb", 0x11, 0x00, "/b/a.bin")
            << long_line  // near the bound: read whole
            << "2026-12-24T00:00:00Z session=forged port=\"p\" device=\"d\" address=ZZ value=00\n"
            << std::string(records::JournalSessions::MAX_LINE + 10, 'x') << "\n"
            << "2026-12-24T00:00:00Z session=C port=\"/dev/par";  // torn by a kill
    }
    std::string error;
    auto db = open(path(), error);
    ASSERT_TRUE(db) << error;
    records::ImportResult r;
    ASSERT_FALSE(records::import_journal(*db, journal, r));
    EXPECT_TRUE(r.imported);
    EXPECT_EQ(r.writes, 5);
    EXPECT_EQ(r.sessions, 3);
    EXPECT_EQ(r.skipped, 4) << "the older line, the forged one, the long one, the torn one";
    records::JournalRead read;
    ASSERT_FALSE(records::read_sessions(db.get(), read));
    ASSERT_EQ(read.sessions.size(), 3u);
    EXPECT_EQ(read.sessions[0].id, "A");
    EXPECT_TRUE(read.sessions[0].duplicate) << "A's lines name two ports";
    EXPECT_EQ(read.sessions[0].first_old,
              (std::vector<std::pair<int, int>>{{0x11, 0x00}, {0x2C, 0x90}, {0x2D, 0x01}}));
    EXPECT_TRUE(read.sessions[1].old_missing) << "B's write names no old value";
    EXPECT_EQ(read.sessions[2].id, "L");
    EXPECT_EQ(read.sessions[2].device.size(), long_entry.device.size()) << "a long line whole";

    ASSERT_FALSE(records::import_journal(*db, journal, r));
    EXPECT_FALSE(r.imported) << "the same file is not taken twice";
    // Grown since: its new lines are taken, a session of its earlier lines included, from the
    // line that was torn when it was first read; nothing before that is read again.
    std::ofstream(journal, std::ios::app) << "\n"
                                          << line("D", "usb", 0x2C, 0x00, "/b/d.bin")
                                          << line("A", "/dev/parport0", 0x30, 0x00, "/b/a.bin");
    ASSERT_FALSE(records::import_journal(*db, journal, r));
    EXPECT_TRUE(r.imported);
    EXPECT_TRUE(r.grown);
    EXPECT_EQ(r.writes, 2) << "D's and A's new line";
    EXPECT_EQ(r.sessions, 1) << "D";
    EXPECT_EQ(r.skipped, 1) << "the line torn before, still torn";
    EXPECT_EQ(r.known, 0);
    ASSERT_FALSE(records::read_sessions(db.get(), read));
    ASSERT_EQ(read.sessions.size(), 4u);
    EXPECT_EQ(read.sessions[0].addresses, (std::vector<int>{0x11, 0x2C, 0x2D, 0x30}));
    ASSERT_FALSE(records::import_journal(*db, journal, r));
    EXPECT_FALSE(r.imported) << "its identity and size known: not read again";
    EXPECT_TRUE(fs::exists(journal)) << "the journal is left where it is";

    // A FIFO or a device in the journal's place is refused at once, never read.
    fs::remove(journal);
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    const auto e = records::import_journal(*db, journal, r);
    ASSERT_TRUE(e);
    EXPECT_NE(e->find("not a regular file"), std::string::npos) << *e;
    EXPECT_FALSE(records::import_journal(*db, "/dev/zero", r) == std::nullopt);

    // Nor is a symbolic link in its place followed, to a journal however good: it is named,
    // not read, and left as it is.
    fs::remove(journal);
    const std::string elsewhere = path("elsewhere.log");
    std::ofstream(elsewhere) << line("E", "usb", 0x2C, 0x00, "/b/e.bin") << "\n";
    ASSERT_EQ(::symlink(elsewhere.c_str(), journal.c_str()), 0);
    const auto linked = records::import_journal(*db, journal, r);
    ASSERT_TRUE(linked);
    EXPECT_NE(linked->find("was not imported"), std::string::npos) << *linked;
    EXPECT_FALSE(r.imported);
    EXPECT_TRUE(fs::is_symlink(journal)) << "the link stays a link";
}

TEST_F(RecordTest, ASessionIsSaidInAFewWordsFromWhatItWrote) {
    using records::WriteRow;
    struct Case {
        std::vector<WriteRow> writes;
        std::vector<std::string> actions, pages;
        std::string undoes, says;
    } cases[] = {
        {{}, {}, {}, "", "read only"},
        {{{0x2C, 0x00, 0x99, "", ""}, {0x2D, 0x00, 0x3B, "", ""}},
         {},
         {},
         "",
         "counter 15257 -> 0"},
        {{{0x2C, 0x00, std::nullopt, "", ""}, {0x2D, 0x00, std::nullopt, "", ""}},
         {},
         {},
         "",
         "counter ? -> 0"},
        {{{0x2D, 0x00, 0x3B, "", ""}}, {}, {}, "", "counter ? -> ?"},
        {{{vudovo::EE_DESTINATION, 0x00, 0x01, "", ""},
          {0x2C, 0x00, 0x10, "", ""},
          {0x2D, 0x00, 0x00, "", ""}},
         {},
         {},
         "",
         "counter 16 -> 0, destination World"},
        {{{vudovo::EE_INK_CHARGE_FLAG, 0, 1, "", ""},
          {vudovo::EE_INK_CHARGE_FLAG + 1, 0, 1, "", ""}},
         {"head cleaning", "head cleaning"},
         {"/p/page-0001.png"},
         "",
         "ink charge flag reset, head cleaning x2, 1 page printed"},
        {{{vudovo::EE_BID_ADJUSTMENT, 0x07, 0x05, "", ""}}, {}, {}, "", "Bi-D 05 -> 07"},
        {{{0xF0, 0x01, 0x00, "", ""}, {0xF1, 0x01, 0x00, "", ""}},
         {},
         {},
         "",
         "2 other addresses written"},
        {{{0xF0, 0x01, 0x00, "", ""}}, {}, {}, "S1", "undo of S1"},
    };
    for (const Case& c : cases) {
        records::SessionRecord r;
        r.writes = c.writes;
        for (const std::string& a : c.actions) r.actions.push_back({a, "", ""});
        r.pages = c.pages;
        r.undoes = c.undoes;
        records::find_counter(r);
        EXPECT_EQ(records::session_summary(r), c.says);
    }
}

// Every session is a row, also one that only read; its end says how it ended.
TEST_F(RecordTest, SessionsAreListedNewestFirstWithHowTheyEnded) {
    {
        auto a = begin("20261201T100000Z-1");
        ASSERT_FALSE(a->end(0, "done", 0));
    }
    {
        auto b = begin("20261201T110000Z-2", "usb");
        ASSERT_FALSE(b->write(0x2C, 0x00, 0x10));
        ASSERT_FALSE(b->write(0x2D, 0x00, 0x00));
        ASSERT_FALSE(b->page("/p/page-0001.png"));
        ASSERT_FALSE(b->end(130, "stopped", 2));
    }
    std::string error;
    auto db = open(path(), error);
    std::vector<std::string> ids;
    ASSERT_FALSE(records::list_sessions(db.get(), {},
                                        [&](records::SessionRecord&& r) { ids.push_back(r.id); }));
    EXPECT_EQ(ids.size(), 2u);
    auto last = records::find_session(db.get(), "", error);
    ASSERT_TRUE(last) << error;
    EXPECT_EQ(last->port, "usb");
    EXPECT_EQ(last->status, 130);
    EXPECT_EQ(last->signal, 2);
    EXPECT_EQ(last->counter_before, 16);
    EXPECT_EQ(last->counter_after, 0);
    EXPECT_EQ(last->pages, (std::vector<std::string>{"/p/page-0001.png"}));
    EXPECT_FALSE(records::find_session(db.get(), "nope", error));
    ids.clear();
    ASSERT_FALSE(records::list_sessions(db.get(), {"nothing such", ""},
                                        [&](records::SessionRecord&& r) { ids.push_back(r.id); }));
    EXPECT_TRUE(ids.empty());
    ASSERT_FALSE(records::list_sessions(db.get(), {"vudovo", ""},
                                        [&](records::SessionRecord&& r) { ids.push_back(r.id); }));
    EXPECT_EQ(ids.size(), 2u) << "the printer matched in any case";
}

}  // namespace

namespace {

// Two sessions at once: a write waits for the other's commit, says so after a second, and goes
// on once the other is done.
TEST_F(RecordTest, AWriteWaitsForAnotherSessionsCommitAndSaysSo) {
    std::string error;
    auto other = records::Database::open(path(), records::Database::Access::Write, error);
    ASSERT_TRUE(other) << error;
    std::vector<std::string> said;
    auto db = records::Database::open(path(), records::Database::Access::Write, error,
                                      [&](const std::string& text) {
                                          said.push_back(text);
                                          // The other session's commit comes while this one waits.
                                          EXPECT_FALSE(other->exec("COMMIT"));
                                      });
    ASSERT_TRUE(db) << error;
    auto record = records::ServiceRecord::begin(std::move(db),
                                                {"S", "usb", "d", "", "", "counter", ""}, error);
    ASSERT_TRUE(record) << error;
    ASSERT_FALSE(
        other->exec("BEGIN IMMEDIATE; INSERT INTO actions(session, time, kind) "
                    "VALUES ('S', 't', 'other');"));
    EXPECT_FALSE(record->write(0x2C, 0x00, 0x90));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("is in use by another session; waiting for it"), std::string::npos)
        << said[0];
}

}  // namespace
