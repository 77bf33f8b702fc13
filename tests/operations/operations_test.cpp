// SPDX-License-Identifier: MIT
// The command-line operations on the virtual PC: the same frames as the screens, a restore that
// writes exactly what differs and verifies it, refusals, and the record of writes.
#include "operations/operations.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "commands/frames.h"
#include "link/reply.h"
#include "operations/address_list.h"
#include "operations/test_host.h"
#include "records/service_record.h"
#include "records/test_recorder.h"
#include "service/service.h"
#include "session/eeprom_watch.h"
#include "session/stop_guard.h"
#include "virtual_pc.h"

namespace {

namespace fs = std::filesystem;
using operations::Option;
using test::VirtualPc;

// The process number keeps test processes that run at the same time apart; within one process the
// name has to differ.
fs::path temp_file(const std::string& name) {
    return fs::temp_directory_path() / ("vudovo-ops-" + std::to_string(::getpid()) + "-" + name);
}

// Saves an image as a raw 256-byte file, the form read_dump accepts. The stream is a temporary, so
// it is closed by the end of the statement and the caller can read the file at once.
void write_image(const fs::path& p, const printer::EepromImage& image) {
    fs::remove(p);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 256);
}

TEST(Operations, ReadTheModelAndTheCounterWithTheScreensFrames) {
    std::string screen_bytes;  // what the protect counter screen sends to read the counter
    {
        VirtualPc screen;
        screen.run([] { vudovo::read_protect_counter(); });
        screen_bytes = screen.received();
    }
    VirtualPc pc;
    EXPECT_EQ(test::operate(pc, {"identify"}).out, "Revur VUDOVO 710\n");
    pc.printer.clear_received();
    test::Operated counter = test::operate(pc, {"counter"});
    EXPECT_EQ(counter.status, 0);
    EXPECT_NE(counter.out.find("Counter Value (dec) = 400"), std::string::npos) << counter.out;
    // The protect counter screen's bytes exactly: its two reads, nothing else.
    EXPECT_EQ(pc.received(), screen_bytes);
    EXPECT_EQ(test::eeprom_reads(pc.received()), (std::vector<int>{0x2C, 0x2D}));
    operations::OperationRequest clear;
    clear.clear = true;
    EXPECT_EQ(test::operate(pc, {"counter"}, clear).status, 2) << "no --yes, no write";
    EXPECT_TRUE(test::eeprom_writes(pc.received()).empty());
    clear.yes = true;
    pc.printer.clear_received();
    test::Operated cleared = test::operate(pc, {"counter"}, clear);
    EXPECT_EQ(cleared.status, 0);
    EXPECT_NE(cleared.out.find("Cleared: the counter reads 0."), std::string::npos);
    EXPECT_EQ(test::eeprom_writes(pc.received()), (std::vector<int>{0x2C, 0x2D}));
    // To clear: the model first, then the reads, the screen's writes, and the reads back.
    EXPECT_EQ(test::eeprom_reads(pc.received()), (std::vector<int>{0x2C, 0x2D, 0x2C, 0x2D}));
    const std::string id_request(reinterpret_cast<const char*>(vudovo::CMD_ID_REQUEST),
                                 vudovo::CMD_ID_REQUEST_LENGTH);
    EXPECT_EQ(pc.received().rfind(id_request, 0), 0u) << "identified before anything else";
}

TEST(Operations, ADumpIsThePrintersEepromAndARestoreWritesExactlyWhatDiffers) {
    VirtualPc pc;
    const fs::path dump = temp_file("dump.bin");
    fs::remove(dump);
    operations::OperationRequest o;
    o.output = dump.string();
    ASSERT_EQ(test::operate(pc, {"eeprom", "dump"}, o).status, 0);
    operations::EepromBytes bytes{};
    ASSERT_FALSE(operations::read_dump(dump.string(), bytes));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), pc.printer.eeprom().image().begin()));

    // The printer changes at three addresses; the dump puts them back.
    pc.printer.eeprom().write(0x12, 0xFE);
    pc.printer.eeprom().write(0x2C, 0x00);
    pc.printer.eeprom().write(0xF0, 0x58);
    pc.printer.clear_received();
    test::Operated plan = test::operate(pc, {"eeprom", "restore", dump.string()});
    EXPECT_EQ(plan.status, 0);
    EXPECT_NE(plan.out.find("Would restore 3 addresses"), std::string::npos) << plan.out;
    EXPECT_TRUE(test::eeprom_writes(pc.received()).empty()) << "a plan writes nothing";

    pc.printer.clear_received();
    o = {};
    o.yes = true;
    test::Operated done = test::operate(pc, {"eeprom", "restore", dump.string()}, o);
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_EQ(test::eeprom_writes(pc.received()), (std::vector<int>{0x12, 0x2C, 0xF0}));
    // Each write is read back before the next.
    const std::vector<int> reads = test::eeprom_reads(pc.received());
    ASSERT_EQ(reads.size(), 256u + 3u);
    EXPECT_EQ(std::vector<int>(reads.end() - 3, reads.end()), (std::vector<int>{0x12, 0x2C, 0xF0}));
    EXPECT_EQ(pc.printer.eeprom().image(), printer::factory_eeprom_image());

    // --only limits it.
    pc.printer.eeprom().write(0x12, 0xFE);
    pc.printer.eeprom().write(0x2C, 0x00);
    pc.printer.clear_received();
    o.only = "2C-2D";
    EXPECT_EQ(test::operate(pc, {"eeprom", "restore", dump.string()}, o).status, 0);
    EXPECT_EQ(test::eeprom_writes(pc.received()), (std::vector<int>{0x2C}));
    EXPECT_EQ(pc.printer.eeprom().read(0x12), 0xFE);
    fs::remove(dump);
}

TEST(Operations, ARestoreRefusesAnotherModelAndStopsAtAWriteThatDoesNotTake) {
    const fs::path dump = temp_file("factory.bin");
    write_image(dump, printer::factory_eeprom_image());
    operations::OperationRequest o;
    o.yes = true;
    {
        VirtualPc pc;
        pc.printer.eeprom().write(0x2C, 0x00);
        pc.printer.set_identification_text("MFG:Ruviz;MDL:ZA-200;DES:Ruviz ZA-200;");
        pc.printer.clear_received();
        EXPECT_EQ(test::operate(pc, {"eeprom", "restore", dump.string()}, o).status,
                  operations::OPERATION_REFUSED_STATUS);
        EXPECT_TRUE(test::eeprom_writes(pc.received()).empty());
        EXPECT_TRUE(test::eeprom_reads(pc.received()).empty()) << "refused before any read";
    }
    {
        VirtualPc pc;
        pc.printer.eeprom().write(0x12, 0xFE);
        pc.printer.eeprom().write(0x2C, 0x00);
        pc.printer.set_eeprom_write_protected(true);
        pc.printer.clear_received();
        test::Operated r = test::operate(pc, {"eeprom", "restore", dump.string()}, o);
        EXPECT_EQ(r.status, operations::OPERATION_REFUSED_STATUS);
        EXPECT_EQ(test::eeprom_writes(pc.received()), (std::vector<int>{0x12})) << "stopped there";
        EXPECT_NE(r.out.find("NO"), std::string::npos) << r.out;
    }
    fs::remove(dump);
}

TEST(Operations, AddressListsAndDumpFiles) {
    std::string error;
    struct Case {
        const char* text;
        std::vector<int> addresses;
    } good[] = {
        {"2C,2d,F0-F2", {0x2C, 0x2D, 0xF0, 0xF1, 0xF2}},
        {"0", {0x00}},
        {"F", {0x0F}},
        {"ff", {0xFF}},
        {"2D,2C,2C", {0x2C, 0x2D}},
        {"00-01,FE-FF", {0x00, 0x01, 0xFE, 0xFF}},
    };
    for (const auto& c : good) {
        auto parsed = operations::parse_address_list(c.text, error);
        ASSERT_TRUE(parsed) << c.text << ": " << error;
        EXPECT_EQ(*parsed, c.addresses) << c.text;
    }
    // Blanks, signs, prefixes and anything but one or two hex digits are refused.
    for (const char* bad : {"", "2C,", "G0", "F2-F0", "100", "2C-", " 2", "2 ", "+F", "-F", " 0- F",
                            "2C, 2D", "0x2C", "2C,,2D", "-", "2C-2D-2E", "\t2"}) {
        EXPECT_FALSE(operations::parse_address_list(bad, error)) << '"' << bad << '"';
    }
    const fs::path p = temp_file("short.bin");
    std::ofstream(p, std::ios::binary) << "short";
    operations::EepromBytes bytes{};
    EXPECT_TRUE(operations::read_dump(p.string(), bytes));
    bool exists = false;
    EXPECT_TRUE(operations::write_dump(p.string(), bytes, exists))
        << "a dump never replaces a file";
    EXPECT_TRUE(exists);
    fs::remove(p);
}

TEST(Record, EveryWriteOfAnySessionIsARowWithTheOldValueWhereItWasRead) {
    VirtualPc pc;
    const fs::path db_path = temp_file("service.sqlite");
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(db_path.string() + end);
    std::string error;
    auto db = records::Database::open(db_path.string(), records::Database::Access::Write, error);
    ASSERT_TRUE(db) << error;
    auto record = records::ServiceRecord::begin(
        std::move(db), {"S1", "virtual", "virtual printer", "", "", "counter", ""}, error);
    ASSERT_TRUE(record) << error;
    test::RecordRecorder recorder(*record);
    session::EepromWatch watch(pc.printer, recorder);
    machine::Machine machine(pc.clock, pc.keys, &watch);
    pc.type({test::ESC});
    pc.run([] { vudovo::clear_protect_counter(); });  // the screen: writes without a read
    operations::OperationRequest o;
    o.command = {"counter"};
    o.clear = o.yes = true;
    pc.printer.eeprom().write(0x2C, 0x10);
    ::testing::internal::CaptureStdout();
    test::TestHost host;
    host.pc = &pc;
    operations::run_operation(o, host, &machine);  // reads, then clears
    ::testing::internal::GetCapturedStdout();
    // The journal view, as a script reads it.
    records::Statement rows(record->database().handle(),
                            "SELECT session, port, device, address, name, value, "
                            "coalesce(old, '-') FROM journal");
    std::vector<std::string> lines;
    while (rows.step() == SQLITE_ROW) {
        std::string line;
        for (int c = 0; c < 7; ++c) line += (c ? " " : "") + rows.text(c);
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "S1 virtual virtual printer 2C protect-counter-low 00 -",
                         "S1 virtual virtual printer 2D protect-counter-high 00 -",
                         "S1 virtual virtual printer 2C protect-counter-low 00 10",
                         "S1 virtual virtual printer 2D protect-counter-high 00 00",
                     }))
        << "not read before: no old value; read: the value read";
    record.reset();
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(db_path.string() + end);
}

// What is refused is refused before the first byte goes to the printer.
TEST(Operations, RefusalsComeBeforeAnyByte) {
    const fs::path existing = temp_file("existing.bin");
    std::ofstream(existing) << "mine";
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::function<void(operations::OperationRequest&)> set;
        const char* said;
        io::Reason reason = io::Reason::Usage;
    } cases[] = {
        {"a dump over an existing file",
         {"eeprom", "dump"},
         [&](operations::OperationRequest& o) { o.output = existing.string(); },
         "exists",
         io::Reason::OutputExists},
        {"counter --yes without --clear",
         {"counter"},
         [](operations::OperationRequest& o) { o.yes = true; },
         "--yes goes with --clear"},
        {"counter --clear without --yes",
         {"counter"},
         [](operations::OperationRequest& o) { o.clear = true; },
         "add --yes"},
        {"a restore of a file that is no dump",
         {"eeprom", "restore", existing.string()},
         [](operations::OperationRequest&) {},
         "not a 256-byte EEPROM dump",
         io::Reason::BadFile},
        // Options that would change nothing are refused, not ignored.
        {"identify --force: it writes nothing",
         {"identify"},
         [](operations::OperationRequest& o) { o.given = operations::bit(Option::Force); },
         "--force is not an option of identify"},
        {"--no-backup where nothing is written",
         {"eeprom", "dump"},
         [](operations::OperationRequest& o) {
             o.given = operations::bits({Option::NoBackup, Option::Port});
         },
         "it writes nothing"},
        {"--no-backup on the virtual printer, which is never backed up",
         {"counter"},
         [](operations::OperationRequest& o) {
             o.clear = o.yes = true;
             o.given = operations::bits({Option::NoBackup, Option::Clear, Option::Yes});
         },
         "goes with --port"},
        {"--wait where no printer is talked to",
         {"backups"},
         [](operations::OperationRequest& o) { o.given = operations::bit(Option::Wait); },
         "it talks to no printer"},
        {"--wait with two dumps: no printer",
         {"eeprom", "diff", existing.string(), existing.string()},
         [](operations::OperationRequest& o) { o.given = operations::bit(Option::Wait); },
         "it talks to no printer"},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        operations::OperationRequest o;
        o.command = c.words;
        c.set(o);
        io::Reason why = io::Reason::None;
        const auto refused = operations::check_request(o, &why);
        ASSERT_TRUE(refused) << c.what;
        EXPECT_NE(refused->find(c.said), std::string::npos) << c.what << ": " << *refused;
        EXPECT_EQ(why, c.reason) << c.what;
        EXPECT_EQ(test::operate(pc, c.words, o).status, 2) << c.what;
        EXPECT_TRUE(pc.received().empty()) << c.what;
    }
    EXPECT_EQ(std::ifstream(existing).rdbuf() != nullptr, true);
    fs::remove(existing);
}

// eeprom diff: 0 the same, 4 a difference, 1 a printer that could not be read.
TEST(Operations, DiffSaysTheSameADifferenceOrAFailure) {
    const fs::path dump = temp_file("diff.bin");
    write_image(dump, printer::factory_eeprom_image());
    {
        VirtualPc pc;
        EXPECT_EQ(test::operate(pc, {"eeprom", "diff", dump.string()}).status, 0);
        pc.printer.eeprom().write(0x2C, 0x00);
        const test::Operated d = test::operate(pc, {"eeprom", "diff", dump.string()});
        EXPECT_EQ(d.status, operations::OPERATION_REFUSED_STATUS);
        EXPECT_NE(d.out.find("1 differing address"), std::string::npos) << d.out;
    }
    {
        VirtualPc pc;
        pc.printer.set_answers_requests(false);
        EXPECT_EQ(test::operate(pc, {"eeprom", "diff", dump.string()}).status, 1);
    }
    fs::remove(dump);
}

// On a real printer an operation that writes saves the whole EEPROM first, once it knows the
// printer is this model: the backup is made before the first write frame, from the bytes as they
// were.
TEST(Operations, TheBackupIsMadeBeforeTheFirstWrite) {
    const fs::path dump = temp_file("backup-restore.bin");
    write_image(dump, printer::factory_eeprom_image());
    struct Case {
        std::vector<std::string> words;
        bool clear;
    } cases[] = {{{"counter"}, true}, {{"eeprom", "restore", dump.string()}, false}};
    for (const auto& c : cases) {
        VirtualPc pc;
        pc.printer.eeprom().write(0x2C, 0x00);
        pc.printer.eeprom().write(0x2D, 0x01);
        operations::OperationRequest o;
        o.yes = true;
        o.clear = c.clear;
        int writes_before = -1;
        operations::EepromBytes saved{};
        test::TestHost host;
        host.backup = [&](const operations::EepromBytes& bytes, const std::string& model) {
            writes_before = static_cast<int>(test::eeprom_writes(pc.received()).size());
            saved = bytes;
            EXPECT_EQ(model, "Revur VUDOVO 710");
            return std::optional<std::string>();
        };
        EXPECT_EQ(test::operate(pc, c.words, o, host).status, 0) << c.words[0];
        EXPECT_EQ(writes_before, 0) << c.words[0];
        EXPECT_EQ(saved[0x2C], 0x00) << "the bytes as they were";
        EXPECT_EQ(saved[0x2D], 0x01);
        EXPECT_FALSE(test::eeprom_writes(pc.received()).empty()) << c.words[0];
        // A backup that fails stops it before the first write.
        VirtualPc again;
        again.printer.eeprom().write(0x2C, 0x00);
        host.backup = [](const operations::EepromBytes&, const std::string&) {
            return std::optional<std::string>("the disk is full");
        };
        EXPECT_EQ(test::operate(again, c.words, o, host).status, 2);
        EXPECT_TRUE(test::eeprom_writes(again.received()).empty()) << c.words[0];
    }
    fs::remove(dump);
}

}  // namespace

namespace {

// What a writing operation says it wrote is what the printer took, on every path: a printer
// that goes off line after some of the writes leaves them written, and the message and the
// document say how many and which.
TEST(Operations, WritesArePrintersOnEveryPath) {
    const fs::path dump = temp_file("sixteen.bin");
    printer::EepromImage image = printer::factory_eeprom_image();
    for (int a = 0x40; a < 0x50; ++a) image[static_cast<std::size_t>(a)] ^= 0x5A;
    write_image(dump, image);
    struct Case {
        const char* what;
        std::vector<std::string> words;
        bool clear;
        int offline_after;
        std::size_t taken;  // the writes the document lists
        const char* said;
    } cases[] = {
        {"counter, off line after its first write", {"counter"}, true, 1, 1, "after 1 of 2 writes"},
        {"counter, off line after both writes",
         {"counter"},
         true,
         2,
         2,
         "the counter was cleared, not read back"},
        {"restore, off line after 2 of 18",
         {"eeprom", "restore", dump.string()},
         false,
         2,
         2,
         "after 2 of 18 writes"},
    };
    for (const Case& c : cases) {
        VirtualPc pc;
        pc.printer.eeprom().write(0x2C, 0x9D);
        pc.printer.eeprom().write(0x2D, 0x3B);
        pc.printer.set_offline_after_writes(c.offline_after);
        // The off-line wait that follows is ended as a technician would, by Esc, 30 s on (a
        // session's wait bound gives it up the same way).
        pc.keys.type_at(pc.now_us() + 30'000'000, test::ESC);
        operations::OperationRequest o;
        o.json = o.yes = true;
        o.clear = c.clear;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        test::TestHost host;
        host.pc = &pc;
        o.command = c.words;
        const int status = operations::run_operation(o, host, &pc.machine);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << c.what;
        const auto doc = nlohmann::json::parse(out);
        EXPECT_EQ(doc.value("written", false), c.taken > 0) << c.what << ": " << out;
        ASSERT_TRUE(doc.contains("addresses")) << c.what << ": " << out;
        EXPECT_EQ(doc["addresses"].size(), c.taken) << c.what << ": " << out;
        EXPECT_NE(doc.value("error", "").find(c.said), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(doc.value("error", "").find("nothing was written"), std::string::npos)
            << c.what << ": " << out;
        EXPECT_EQ(test::eeprom_writes(pc.received()).size(), c.taken) << c.what;
    }
    fs::remove(dump);
}

}  // namespace

namespace {

// Another model's EEPROM map is not this program's: identify names it, counter refuses it before
// any byte (the number would mean nothing), a dump reads it and says whose bytes they are.
TEST(Operations, AnotherModelsPortIsNamedRefusedOrReadAsWhatItIs) {
    struct Case {
        std::vector<std::string> words;
        int status;
        bool bytes_sent;
        const char* said;    // in the document
        bool clear = false;  // --clear --yes
    } cases[] = {
        {{"identify"}, 0, true, "\"model\""},
        {{"counter"}, operations::OPERATION_REFUSED_STATUS, false, "RUVIZ OTHER 900"},
        {{"counter"},
         operations::OPERATION_REFUSED_STATUS,
         false,
         "\"reason\": \"another-model\"",
         true},
        {{"eeprom", "dump"}, 0, true, "\"another_model\": true"},
    };
    for (const Case& c : cases) {
        VirtualPc pc;
        test::TestHost host;
        host.device_id = "MFG:RUVIZ;MDL:OTHER 900;CLS:PRINTER;";
        int backups = 0;
        host.backup = [&](const operations::EepromBytes&, const std::string&) {
            ++backups;
            return std::optional<std::string>();
        };
        operations::OperationRequest o;
        o.json = true;
        o.clear = o.yes = c.clear;
        const test::Operated r = test::operate(pc, c.words, o, host);
        EXPECT_EQ(r.status, c.status) << c.words[0] << ": " << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.words[0] << ": " << r.out;
        EXPECT_EQ(!pc.received().empty(), c.bytes_sent) << c.words[0];
        EXPECT_EQ(backups, 0) << c.words[0] << ": another model is refused before its backup";
        if (c.status != 0) {
            EXPECT_NE(r.out.find("\"model\": \"RUVIZ OTHER 900\""), std::string::npos) << r.out;
        }
    }
}

}  // namespace

namespace {

// A stop that came with no safe point left to take it at (after the last write) still ends the
// run as a stop: its status and its document say so, and that every write was made.
TEST(Operations, AStopAfterTheLastWriteIsAStopNotASuccess) {
    VirtualPc pc;
    operations::OperationRequest o;
    o.json = o.clear = o.yes = true;
    session::StopGuard::clear_requests();
    session::StopGuard::request(SIGTERM);
    const test::Operated r = test::operate(pc, {"counter"}, o);
    session::StopGuard::clear_requests();
    EXPECT_EQ(r.status, 128 + SIGTERM);
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["status"], 128 + SIGTERM);
    EXPECT_EQ(doc["reason"], "stopped");
    EXPECT_NE(doc["error"].get<std::string>().find("all its writes were made"), std::string::npos)
        << r.out;
    EXPECT_EQ(pc.printer.eeprom().read(0x2C), 0) << "the counter was cleared all the same";
}

// The document is the exit: what the session finds after the work (a file it could not write,
// the record's end) makes the status the document says, with its error and reason.
TEST(Operations, TheDocumentSaysTheStatusTheRunEndsWith) {
    using C = operations::OperationHost::Conclusion;
    struct Case {
        const char* what;
        std::vector<std::string> words;
        bool clear;
        std::function<C(int, const std::string&)> conclusion;
        int status;
        const char* reason;  // "" for none
        const char* error;   // a part of it, "" for none
    } cases[] = {
        {"identify, nothing after", {"identify"}, false, nullptr, 0, "", ""},
        {"identify, the trace not written",
         {"identify"},
         false,
         [](int, const std::string&) {
             return C{2, "the trace 't' could not be written", io::Reason::OutputFailed};
         },
         2,
         "output-failed",
         "the trace 't' could not be written"},
        {"a clear, the record's end not written",
         {"counter"},
         true,
         [](int, const std::string&) {
             return C{2, "the session's end could not be recorded", io::Reason::NotRecorded};
         },
         2,
         "not-recorded",
         "the session's end could not be recorded"},
    };
    for (const Case& c : cases) {
        VirtualPc pc;
        operations::OperationRequest o;
        o.json = true;
        o.clear = o.yes = c.clear;
        test::TestHost host;
        host.conclusion = c.conclusion;
        host.in_record = false;
        const test::Operated r = test::operate(pc, c.words, o, host);
        const nlohmann::json doc = nlohmann::json::parse(r.out);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(doc["status"], r.status) << c.what << ": " << r.out;
        EXPECT_EQ(doc["recorded"], false) << c.what;
        EXPECT_EQ(doc.contains("reason") ? doc["reason"].get<std::string>() : "", c.reason)
            << c.what << ": " << r.out;
        if (*c.error != '\0')
            EXPECT_NE(doc["error"].get<std::string>().find(c.error), std::string::npos) << r.out;
        else
            EXPECT_FALSE(doc.contains("error")) << c.what << ": " << r.out;
    }
}

}  // namespace

namespace {

// Which runs write the EEPROM, and so make a backup on a real printer before their first write:
// the operations that write, with the options that make them write, and no other.
TEST(Operations, TheRunsThatWriteAreTheOnesThatBackUp) {
    struct Case {
        std::vector<std::string> words;
        operations::OptionSet given;
        bool writes;
    } cases[] = {
        {{"counter"}, operations::bits({Option::Clear, Option::Yes}), true},
        {{"counter"}, 0, false},
        {{"eeprom", "restore", "a.bin"}, operations::bit(Option::Yes), true},
        {{"eeprom", "restore", "a.bin"}, 0, false},
        {{"undo"}, operations::bit(Option::Yes), true},
        {{"undo"}, 0, false},
        {{"identify"}, 0, false},
        {{"eeprom", "dump"}, 0, false},
        {{"eeprom", "diff", "a.bin"}, 0, false},
        {{"backups"}, 0, false},
        {{"records"}, 0, false},
    };
    for (const Case& c : cases) {
        operations::OperationRequest o;
        o.command = c.words;
        o.given = c.given;
        o.clear = (c.given & operations::bit(Option::Clear)) != 0;
        o.yes = (c.given & operations::bit(Option::Yes)) != 0;
        EXPECT_EQ(operations::writes_eeprom(o), c.writes)
            << c.words[0] << (c.words.size() > 1 ? " " + c.words[1] : "") << " " << c.given;
    }
}

}  // namespace
