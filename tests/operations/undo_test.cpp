// SPDX-License-Identifier: MIT
// Undo and the list of backups on the virtual PC: which session is undone, exactly its
// addresses put back and verified, the refusal on another printer, and a journal or backup that
// cannot serve.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "io/trace.h"
#include "operations/operations.h"
#include "operations/test_host.h"
#include "records/database.h"
#include "virtual_pc.h"

namespace {

namespace fs = std::filesystem;
using test::VirtualPc;

// The port request() asks for by default. Sessions recorded under it are the ones an undo without
// a named session can choose from; rows recorded under "usb" belong to another port.
constexpr const char* PORT = "/dev/parport0";

// A state directory of its own: the service record and the backups beside it.
class UndoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name are both in the path, so test processes running side
        // by side, and tests within one process, do not share a service record.
        dir_ = fs::temp_directory_path() /
               ("vudovo-undo-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left if it died before
        // TearDown; old rows in the record would change which session counts as the last.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "backups");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Saves the 256 bytes raw, with no header, and returns the path in the form that wrote()
    // records. The stream is a temporary, closed at the end of its statement, so the file is
    // complete before anything reads it.
    std::string backup(const std::string& name, const printer::EepromImage& image) {
        const fs::path p = dir_ / "backups" / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 256);
        return p.string();
    }
    // One write of a session, as the service record keeps it: by default with the byte before
    // it that its backup holds, as the program records it (the factory image's where the backup
    // is no file); NO_OLD for none.
    static constexpr int AS_BACKUP = -1, NO_OLD = -2;
    // Each call adds one write row, so a session of several writes is built by calling this
    // repeatedly with the same id. An ASSERT that fails here returns from this helper only, and
    // the calling test goes on.
    void wrote(const std::string& session, const std::string& port, int address,
               const std::string& backup, const std::string& undoes = "", int old = AS_BACKUP) {
        // The image starts as the factory's and the file is read over it, so a path that does not
        // open leaves the factory byte. A short file replaces only what it has: the ten characters
        // of "not a dump" cover addresses 00 to 09, and 2C keeps its factory value.
        if (old == AS_BACKUP) {
            printer::EepromImage image = printer::factory_eeprom_image();
            std::ifstream(backup, std::ios::binary)
                .read(reinterpret_cast<char*>(image.data()), 256);
            old = image[static_cast<std::size_t>(address)];
        }
        std::string error;
        // The first call in a test finds no service.sqlite in the directory, so opening for
        // writing has to create the record before the rows can go in.
        auto db = records::Database::open((dir_ / "service.sqlite").string(),
                                          records::Database::Access::Write, error);
        ASSERT_TRUE(db) << error;
        // OR IGNORE keeps the row a session already has, so the port, backup and undoes of its
        // first call stand. nullif stores an empty backup or undoes as NULL. Every session gets
        // the same start time, so time cannot tell which is the last: tests record the older
        // session first.
        records::Statement s(db->handle(),
                             "INSERT OR IGNORE INTO sessions(id, started, port, device, backup, "
                             "undoes) VALUES (?, '2026-12-24T00:00:00Z', ?, 'RUVIZ VUDOVO 710', "
                             "nullif(?, ''), nullif(?, ''))");
        s.bind(1, session).bind(2, port).bind(3, backup).bind(4, undoes);
        ASSERT_EQ(s.step(), SQLITE_DONE);
        records::Statement w(db->handle(),
                             "INSERT INTO writes(session, time, address, value, old) "
                             "VALUES (?, '2026-12-24T00:00:00Z', ?, 0, ?)");
        w.bind(1, session).bind(2, std::int64_t{address});
        // Both markers are negative and bytes are 0 to 255. AS_BACKUP was replaced above, so only
        // NO_OLD (-2) reaches this line as a negative and is bound as no value.
        w.bind(3, old >= 0 ? std::optional<int>(old) : std::nullopt);
        ASSERT_EQ(w.step(), SQLITE_DONE);
    }
    test::TestHost host;  // its backup and undo set by a test
    // Record, journal and backups all lie under dir_, which keeps a test away from the user's own.
    // yes is left unset, so an undo only plans until the test sets it.
    operations::OperationRequest request(std::vector<std::string> words) {
        operations::OperationRequest o;
        o.command = std::move(words);
        o.port = PORT;
        o.record = (dir_ / "service.sqlite").string();
        o.journal = (dir_ / "journal.log").string();
        o.backups = (dir_ / "backups").string();
        return o;
    }
    struct Outcome {
        int status;
        std::string out, err;
    };
    // Runs one operation against the shared host. The host's callbacks and the printer's EEPROM
    // carry over from one run to the next, so a test can follow a plan with the undo itself, but
    // must clear host.backup when a later run should make no backup.
    Outcome run(VirtualPc* pc, const operations::OperationRequest& o) {
        // Traffic is counted per run: without this, the reads and writes a test checks would
        // include those of the run before.
        if (pc != nullptr) pc->printer.clear_received();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // writes_taken() counts from this printer's traffic. With a null pc it gives 0, as in a
        // listing of backups, which runs with no machine.
        host.pc = pc;
        const int status =
            operations::run_operation(o, host, pc != nullptr ? &pc->machine : nullptr);
        Outcome r{status, ::testing::internal::GetCapturedStdout(), {}};
        // Both captures have to be taken before the next run, since GoogleTest allows one capture
        // of each stream at a time.
        r.err = ::testing::internal::GetCapturedStderr();
        return r;
    }

    fs::path dir_;
};

// Session A is the one to choose although two sessions were recorded after it: one is on another
// port and the other has no backup. The test then goes through the plan, the undo, a repeat that
// finds nothing to do, and an older session chosen by id.
TEST_F(UndoTest, PutsBackExactlyTheLastSessionOnThePortFromItsBackup) {
    VirtualPc pc;
    const printer::EepromImage factory = printer::factory_eeprom_image();
    printer::EepromImage older = factory;
    older[0x10] = 0x77;
    wrote("OLDER", PORT, 0x10, backup("older.bin", older));
    const std::string a = backup("a.bin", factory);
    wrote("A", PORT, 0x10, a);
    wrote("A", PORT, 0x2C, a);
    // The second write to 2C must not count as a second address: A's four writes give the three
    // addresses 10, 2C and 40.
    wrote("A", PORT, 0x2C, a);
    wrote("A", PORT, 0x40, a);  // written, but to the value it had
    wrote("OTHER-PORT", "usb", 0x2D, backup("other.bin", factory));
    wrote("NO-BACKUP", PORT, 0x2E, "");
    // What session A did to the printer.
    pc.printer.eeprom().write(0x10, 0x05);
    // Only 10 and 2C are changed on the printer. Address 40 still equals the backup, so the plan
    // names three addresses written but two to put back.
    pc.printer.eeprom().write(0x2C, 0x00);

    operations::OperationRequest o = request({"undo"});
    Outcome plan = run(&pc, o);
    EXPECT_EQ(plan.status, 0) << plan.out;
    EXPECT_NE(plan.out.find("Session A on /dev/parport0"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("wrote 3 addresses: 10,2C,40"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("Would put back 2 addresses"), std::string::npos) << plan.out;
    EXPECT_TRUE(test::eeprom_writes(pc.received()).empty()) << "a plan writes nothing";

    o.yes = true;
    std::vector<printer::EepromImage> backed_up;
    // Stands in for saving the backup: an empty optional means it was saved, a text would be the
    // reason it failed. The check inside it fixes the order, as no EEPROM write may have reached
    // the printer when the backup is made.
    host.backup = [&](const operations::EepromBytes& bytes, const std::string& model) {
        EXPECT_TRUE(test::eeprom_writes(pc.received()).empty()) << "backed up before a write";
        EXPECT_EQ(model, "Revur VUDOVO 710");
        backed_up.emplace_back();
        std::copy(bytes.begin(), bytes.end(), backed_up.back().begin());
        return std::optional<std::string>();
    };
    // Taken before the undo so that the backup it makes can be compared with the bytes it was
    // about to replace, including 05 at address 10.
    const printer::EepromImage before_undo = pc.printer.eeprom().image();
    Outcome done = run(&pc, o);
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_EQ(test::eeprom_writes(pc.received()), (std::vector<int>{0x10, 0x2C}));
    const std::vector<int> reads = test::eeprom_reads(pc.received());
    ASSERT_EQ(reads.size(), 256u + 2u) << "all 256 read, each write read back";
    EXPECT_EQ(pc.printer.eeprom().image(), factory);
    ASSERT_EQ(backed_up.size(), 1u);
    EXPECT_EQ(backed_up[0], before_undo);

    // Done once, there is nothing left to put back; an older session is named by its id.
    host.backup = {};
    Outcome again = run(&pc, o);
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("Nothing to undo"), std::string::npos) << again.out;
    EXPECT_TRUE(test::eeprom_writes(pc.received()).empty());
    // 77 at address 10 was put only into older.bin, so reading it back from the printer shows that
    // the named session's own backup was used.
    o.session = "OLDER";
    EXPECT_EQ(run(&pc, o).status, 0);
    EXPECT_EQ(pc.printer.eeprom().read(0x10), 0x77);
}

// The record has an undo of A as the last session. Taking that one as the session to undo would
// put 05 back at address 10; its undoes link to A makes the next undo go on with A instead.
TEST_F(UndoTest, AStoppedUndoIsFinishedByTheNextNotUndone) {
    VirtualPc pc;
    const printer::EepromImage factory = printer::factory_eeprom_image();
    const std::string a = backup("a.bin", factory);
    wrote("A", PORT, 0x10, a);
    wrote("A", PORT, 0x2C, a);
    // An undo of A stopped after its first write: 10 is back, 2C is not.
    printer::EepromImage after_a = factory;
    after_a[0x10] = 0x05;
    after_a[0x2C] = 0x00;
    wrote("UNDO", PORT, 0x10, backup("undo.bin", after_a), "A");
    // The printer holds the half-done state: 10 already has its factory byte and only 2C differs
    // from A's backup, so a single write finishes the work.
    pc.printer.eeprom().write(0x2C, 0x00);
    operations::OperationRequest o = request({"undo"});
    o.yes = true;
    std::vector<std::string> undone;
    host.on_undoing = [&](const std::string& id) { undone.push_back(id); };
    Outcome done = run(&pc, o);
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_NE(done.out.find("Session A on"), std::string::npos) << done.out;
    EXPECT_EQ(test::eeprom_writes(pc.received()), (std::vector<int>{0x2C}));
    EXPECT_EQ(pc.printer.eeprom().image(), factory);
    EXPECT_EQ(undone, (std::vector<std::string>{"A"})) << "the journal is told before the write";
    // Named, the stopped undo is the one taken, and the write that finished A since is outside
    // it: refused.
    o.session = "UNDO";
    o.yes = false;
    // Session UNDO wrote only address 10, and its backup holds 00 at 2C. The printer now has the
    // factory byte there, a difference outside the session, so even a plan is refused.
    Outcome named = run(&pc, o);
    EXPECT_EQ(named.status, operations::OPERATION_REFUSED_STATUS);
    EXPECT_NE(named.out.find("Session UNDO on"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("did not write (2C)"), std::string::npos) << named.out;
}

// The whole image is compared with the backup, not just the session's addresses. A difference at
// F0, which A did not write, stops the undo; with force it goes ahead but still writes only 2C.
TEST_F(UndoTest, IsRefusedOnAPrinterThatDiffersOutsideTheSessionUnlessForced) {
    VirtualPc pc;
    const std::string a = backup("a.bin", printer::factory_eeprom_image());
    wrote("A", PORT, 0x2C, a);
    pc.printer.eeprom().write(0x2C, 0x00);
    pc.printer.eeprom().write(0xF0, 0x00);  // another printer's serial, or changed since
    operations::OperationRequest o = request({"undo"});
    o.yes = true;
    o.json = true;
    // Shows the order of the steps: the refusal comes before a backup is made, and the forced run
    // does make one.
    bool backed_up = false;
    host.backup = [&](const operations::EepromBytes&, const std::string&) {
        backed_up = true;
        return std::optional<std::string>();
    };
    Outcome refused = run(&pc, o);
    EXPECT_EQ(refused.status, operations::OPERATION_REFUSED_STATUS);
    EXPECT_TRUE(test::eeprom_writes(pc.received()).empty());
    EXPECT_FALSE(backed_up);
    const auto doc = nlohmann::json::parse(refused.out);
    EXPECT_EQ(doc["written"], false);
    ASSERT_EQ(doc["differences"].size(), 1u);
    EXPECT_EQ(doc["differences"][0]["address"], "F0");
    EXPECT_EQ(doc["differences"][0]["old"], 0) << "old: on the printer now";
    EXPECT_EQ(doc["differences"][0]["new"], printer::factory_eeprom_image()[0xF0])
        << "new: the backup's";
    EXPECT_NE(doc["error"].get<std::string>().find("(F0): another printer"), std::string::npos);

    o.force = true;
    Outcome forced = run(&pc, o);
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_EQ(test::eeprom_writes(pc.received()), (std::vector<int>{0x2C}));
    EXPECT_EQ(pc.printer.eeprom().read(0xF0), 0x00) << "only the session's addresses";
    EXPECT_TRUE(backed_up);

    // Another model is refused before any read, --force or not.
    pc.printer.set_identification_text("MFG:Ruviz;MDL:ZA-200;DES:Ruviz ZA-200;");
    EXPECT_EQ(run(&pc, o).status, operations::OPERATION_REFUSED_STATUS);
    EXPECT_TRUE(test::eeprom_reads(pc.received()).empty());
}

// Two ways an undo stops: a backup that fails ends it before the first write, with the usage
// status, and a write that does not take ends it at that address, with the refused status.
TEST_F(UndoTest, ABackupThatFailsOrAWriteThatDoesNotTakeStopsIt) {
    VirtualPc pc;
    const std::string a = backup("a.bin", printer::factory_eeprom_image());
    wrote("A", PORT, 0x10, a);
    wrote("A", PORT, 0x2C, a);
    pc.printer.eeprom().write(0x10, 0x05);
    pc.printer.eeprom().write(0x2C, 0x00);
    operations::OperationRequest o = request({"undo"});
    o.yes = true;
    host.backup = [](const operations::EepromBytes&, const std::string&) {
        return std::optional<std::string>("the EEPROM backup could not be saved: disk full");
    };
    EXPECT_EQ(run(&pc, o).status, operations::OPERATION_USAGE_STATUS);
    EXPECT_TRUE(test::eeprom_writes(pc.received()).empty());

    host.backup = {};
    // The printer still receives the write command but keeps its old byte. Reading 10 back shows
    // this, so 2C is not attempted and the traffic has one write.
    pc.printer.set_eeprom_write_protected(true);
    Outcome r = run(&pc, o);
    EXPECT_EQ(r.status, operations::OPERATION_REFUSED_STATUS);
    EXPECT_EQ(test::eeprom_writes(pc.received()), (std::vector<int>{0x10})) << "stopped there";
}

// Each case must be turned down twice: by check_request(), which is given no printer, and by the
// run itself, which must end with the usage status and send nothing.
TEST_F(UndoTest, NeedsASessionWithABackupAndRefusesBeforeAnyByte) {
    printer::EepromImage image = printer::factory_eeprom_image();
    wrote("A", PORT, 0x2C, backup("a.bin", image));
    wrote("NO-BACKUP", PORT, 0x2C, "");
    // GONE and SHORT are recorded under "usb" but asked for on PORT. The refusal still speaks of
    // their backup, so a session named by id is found whatever port it was recorded on.
    wrote("GONE", "usb", 0x2C, (dir_ / "backups" / "gone.bin").string());
    const std::string short_file = (dir_ / "backups" / "short.bin").string();
    // Ten bytes where a dump has 256: the file exists and opens, so it is refused for its content,
    // unlike that of GONE.
    std::ofstream(short_file) << "not a dump";
    wrote("SHORT", "usb", 0x2C, short_file);
    struct Case {
        const char* session;
        const char* port;
        const char* says;
    } cases[] = {
        {"NOPE", PORT, "no session NOPE in the service record"},
        {"NO-BACKUP", PORT, "made no backup"},
        {"GONE", PORT, "the backup of session GONE"},
        {"SHORT", PORT, "the backup of session SHORT"},
        {"", "/dev/parport1", "no session on /dev/parport1 with a backup"},
    };
    for (const Case& c : cases) {
        operations::OperationRequest o = request({"undo"});
        o.session = c.session;
        o.port = c.port;
        o.yes = true;
        const auto refusal = operations::check_request(o);
        ASSERT_TRUE(refusal) << c.session;
        EXPECT_NE(refusal->find(c.says), std::string::npos) << *refusal;
        // A new PC for each case, so that the empty traffic is checked on a printer that no
        // earlier case has used.
        VirtualPc pc;
        EXPECT_EQ(run(&pc, o).status, operations::OPERATION_USAGE_STATUS) << c.session;
        EXPECT_TRUE(pc.printer.received().empty()) << c.session;
    }
    // A word after undo is refused, and so is a session given to another command.
    operations::OperationRequest o = request({"undo", "now"});
    EXPECT_TRUE(operations::check_request(o));
    o = request({"identify"});
    o.session = "A";
    EXPECT_TRUE(operations::check_request(o)) << "--session is undo's";
}

// The list joins the files in the backups directory with the paths that sessions name, so it shows
// a file no session used as well as a path whose file is gone.
TEST_F(UndoTest, BackupsListTheSessionsTheirPortsAndAddresses) {
    const std::string a = backup("20261224T010000Z-Revur_VUDOVO_710.bin", {});
    const std::string idle = backup("20261224T020000Z-Revur_VUDOVO_710.bin", {});
    wrote("A", PORT, 0x02, a);
    // Addresses 08 to 11 are ten in hexadecimal. With 02 and two writes to 1D that makes 13 writes
    // to 12 addresses, and the run of neighbours is printed as 08-11.
    for (int address = 0x08; address <= 0x11; ++address) wrote("A", PORT, address, a);
    wrote("A", PORT, 0x1D, a);
    wrote("A", PORT, 0x1D, a);
    const std::string gone = (dir_ / "elsewhere.bin").string();
    wrote("B", "usb", 0x2C, gone);
    // A session without a backup has no entry of its own; the text only counts it. The JSON
    // therefore has three backups: the two files, then the missing one that B names.
    wrote("C", PORT, 0x2C, "");
    operations::OperationRequest o = request({"backups"});
    EXPECT_FALSE(operations::needs_printer(o));
    Outcome text = run(nullptr, o);
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("session A on /dev/parport0 (RUVIZ VUDOVO 710): 13 writes to 12 "
                            "addresses: 02,08-11,1D"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("1 session in the service record made no backup"), std::string::npos);
    o.json = true;
    const auto doc = nlohmann::json::parse(run(nullptr, o).out);
    ASSERT_EQ(doc["backups"].size(), 3u) << doc.dump();
    EXPECT_EQ(doc["backups"][0]["file"], a);
    EXPECT_EQ(doc["backups"][0]["sessions"][0]["session"], "A");
    EXPECT_EQ(doc["backups"][0]["sessions"][0]["addresses"].size(), 12u);
    EXPECT_EQ(doc["backups"][1]["file"], idle);
    EXPECT_TRUE(doc["backups"][1]["sessions"].empty());
    EXPECT_EQ(doc["backups"][2]["file"], gone);
    EXPECT_EQ(doc["backups"][2]["exists"], false);
    EXPECT_EQ(doc["backups"][2]["sessions"][0]["port"], "usb");
}

// A backup is what the journal recorded before the session's writes, or it was changed since:
// an undo from one that disagrees with the journal's old= is refused, naming the addresses,
// unless --force.
TEST_F(UndoTest, ABackupThatDisagreesWithTheJournalIsRefusedUnlessForced) {
    VirtualPc pc;
    const printer::EepromImage factory = printer::factory_eeprom_image();
    printer::EepromImage forged = factory;
    forged[0x2C] = 0xEE;  // the journal says 2C held 90 before the session
    const std::string b = backup("20261224T000000Z-b.bin", forged);
    wrote("A", PORT, 0x2C, b, "", factory[0x2C]);
    // 2D holds the same byte in the journal and in the backup, so exactly one disagreement, 2C,
    // must be reported.
    wrote("A", PORT, 0x2D, b, "", factory[0x2D]);
    pc.printer.eeprom().write(0x2C, 0x00);
    pc.printer.eeprom().write(0x2D, 0x00);
    operations::OperationRequest o = request({"undo"});
    o.yes = true;
    o.json = true;
    const Outcome refused = run(&pc, o);
    EXPECT_EQ(refused.status, operations::OPERATION_REFUSED_STATUS);
    EXPECT_TRUE(test::eeprom_writes(pc.received()).empty());
    EXPECT_TRUE(test::eeprom_reads(pc.received()).empty()) << "refused before the printer is read";
    const auto doc = nlohmann::json::parse(refused.out);
    ASSERT_EQ(doc["disagreements"].size(), 1u);
    EXPECT_EQ(doc["disagreements"][0]["address"], "2C");
    EXPECT_EQ(doc["disagreements"][0]["old"], factory[0x2C]);
    EXPECT_EQ(doc["disagreements"][0]["new"], 0xEE);
    EXPECT_NE(doc["error"].get<std::string>().find("disagrees with the service record"),
              std::string::npos);
    o.force = true;
    EXPECT_EQ(run(&pc, o).status, 0);
    EXPECT_EQ(pc.printer.eeprom().read(0x2C), 0xEE) << "--force undoes from it all the same";
}

// What the journal names is read only where the program keeps its backups: a path elsewhere, one
// that climbs out, or a link is refused before any byte goes to the printer.
TEST_F(UndoTest, ABackupTheJournalNamesOutsideTheDirectoryIsNeverRead) {
    VirtualPc pc;
    printer::EepromImage forged = printer::factory_eeprom_image();
    forged[0x2C] = 0xEE;
    // A full 256-byte image, so its size gives no reason to refuse it; what is wrong is where it
    // lies.
    const fs::path elsewhere = dir_ / "forged.bin";
    std::ofstream(elsewhere, std::ios::binary)
        .write(reinterpret_cast<const char*>(forged.data()), 256);
    fs::create_symlink(elsewhere, dir_ / "backups" / "20261224T000000Z-link.bin");
    for (const std::string& named :
         {elsewhere.string(), (dir_ / "backups" / ".." / "forged.bin").string(),
          (dir_ / "backups" / "20261224T000000Z-link.bin").string()}) {
        // The record is rebuilt for each path. If session A stayed, INSERT OR IGNORE would keep
        // its first backup path and the later rounds would test that one again. SQLite's -wal and
        // -shm files go too, as they belong to the deleted database.
        fs::remove(dir_ / "service.sqlite");
        fs::remove(dir_ / "service.sqlite-wal");
        fs::remove(dir_ / "service.sqlite-shm");
        // The byte is given outright because the default would read EE through the path itself,
        // and the journal would then agree with the forged file.
        wrote("A", PORT, 0x2C, named, "", 0x90);
        operations::OperationRequest o = request({"undo"});
        o.yes = true;
        // Force lets an undo past differences and disagreements, so the refusals here show that it
        // does not lift the rule on where a backup may lie.
        o.force = true;
        const Outcome r = run(&pc, o);
        EXPECT_EQ(r.status, operations::OPERATION_USAGE_STATUS) << named;
        EXPECT_TRUE(pc.received().empty()) << named;
        o = request({"backups"});
        const Outcome listed = run(nullptr, o);
        EXPECT_NE(listed.out.find("not read"), std::string::npos) << named << listed.out;
    }
    // EE exists only in the forged file, so finding it at 2C would mean that one of the three
    // paths had been read and used.
    EXPECT_NE(pc.printer.eeprom().read(0x2C), 0xEE);
}

}  // namespace

namespace {

// Every write since backups were made records the byte before it; a session with a write that
// does not (a forged or damaged row) cannot have its backup checked, and is not undone.
TEST_F(UndoTest, ASessionWithAWriteThatRecordsNoByteBeforeItIsNotUndone) {
    VirtualPc pc;
    const std::string a = backup("a.bin", printer::factory_eeprom_image());
    wrote("A", PORT, 0x10, a);
    // One such row is enough: the write to 10 does record its byte, yet the whole session is
    // refused, not just address 2C.
    wrote("A", PORT, 0x2C, a, "", NO_OLD);
    pc.printer.eeprom().write(0x2C, 0x00);
    operations::OperationRequest o = request({"undo"});
    o.yes = true;
    // Force is set to show that it does not help here, although it does override a recorded byte
    // that disagrees with the backup.
    o.force = true;
    const Outcome r = run(&pc, o);
    EXPECT_EQ(r.status, operations::OPERATION_USAGE_STATUS);
    EXPECT_NE(r.err.find("no record of the byte before it"), std::string::npos) << r.err;
    EXPECT_TRUE(pc.received().empty()) << "refused before any byte";
}

}  // namespace
