// SPDX-License-Identifier: MIT
// The journal of EEPROM writes against what a printer or a user may hand it: device IDs of any
// length and any bytes, paths with quotes and newlines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/frames.h"
#include "io/trace.h"
#include "link/port.h"
#include "machine/machine.h"
#include "session/eeprom_watch.h"
#include "records/journal_text.h"
#include "session/write_journal.h"
#include "virtual_pc.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Journal, FieldsAreQuotedSoThatARecordIsOneLine) {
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
    for (const auto& c : cases) EXPECT_EQ(session::journal_quoted(c.text), c.quoted) << c.text;
}

TEST(Journal, ADeviceIdOfAnyLengthGivesOneWholeLineAWrite) {
    const fs::path path =
        fs::temp_directory_path() / ("vudovo-journal-" + std::to_string(::getpid()) + ".log");
    fs::remove(path);
    // What the kernel's autoprobe file can hold, with a forged record inside it.
    std::string id(4096, 'A');
    id.replace(100, 40, "\"\n2026-01-01T00:00:00Z address=00 value=");
    session::WriteJournal journal(path.string(), "/dev/par\"port0", id);
    ASSERT_FALSE(journal.record(0x2C, 0x00, 0x90));
    ASSERT_FALSE(journal.record(0x2D, 0x01, std::nullopt));
    const auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" port=\"/dev/par\\\"port0\" device=\"AAA"), std::string::npos);
    EXPECT_NE(lines[0].find("\\\"\\x0A2026-01-01T00:00:00Z address=00 value="), std::string::npos);
    EXPECT_TRUE(lines[0].ends_with("A\" address=2C name=protect-counter-low value=00 old=90"))
        << lines[0].substr(4000);
    EXPECT_GT(lines[0].size(), 4096u);
    EXPECT_TRUE(lines[1].ends_with("A\" address=2D name=protect-counter-high value=01"))
        << lines[1].substr(4000);
    // Both lines name this session, and it is the one id of the process.
    const std::string session = " session=" + session::session_id() + " ";
    EXPECT_NE(lines[0].find(session), std::string::npos);
    EXPECT_NE(lines[1].find(session), std::string::npos);
    EXPECT_NE(session::session_id().find("-" + std::to_string(::getpid())), std::string::npos);
    fs::remove(path);
}

TEST(Journal, ARecordAfterATornLineStartsALineOfItsOwn) {
    const fs::path path =
        fs::temp_directory_path() / ("vudovo-torn-" + std::to_string(::getpid()) + ".log");
    std::ofstream(path) << "2026-12-24T00:00:00Z session=x port=\"vi";  // killed mid-line
    session::WriteJournal journal(path.string(), "virtual", "virtual printer");
    ASSERT_FALSE(journal.record(0x2C, 0x00, std::nullopt));
    const auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2026-12-24T00:00:00Z session=x port=\"vi");
    EXPECT_TRUE(lines[1].ends_with(" address=2C name=protect-counter-low value=00")) << lines[1];
    fs::remove(path);
}

TEST(JournalReader, ALineReadsBackAsItWasWrittenWhateverItsFieldsHold) {
    const std::string device = "MFG:\"x\\\"\n2026 session=forged address=00 value=00\xff";
    session::WriteJournal journal("/nonexistent", "/dev/par\"port 0", device);
    journal.set_backup("/state/backups/a \"b\".bin");
    journal.set_undoes("20261224T000000Z-1");
    const auto e = records::parse_journal_line(journal.line(0x2C, 0x00, 0x90));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->session, session::session_id());
    EXPECT_EQ(e->port, "/dev/par\"port 0");
    EXPECT_EQ(e->device, device);
    EXPECT_EQ(e->backup, "/state/backups/a \"b\".bin");
    EXPECT_EQ(e->undoes, "20261224T000000Z-1");
    EXPECT_EQ(e->address, 0x2C);
    EXPECT_EQ(e->value, 0x00);
    EXPECT_EQ(e->old, 0x90);
    const auto bare = records::parse_journal_line(
        session::WriteJournal("/nonexistent", "virtual", "v").line(0xF0, 0x58, std::nullopt));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->old);
    EXPECT_EQ(bare->backup, "");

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
             std::string("garbage"),
             std::string(""),
             good + " address=2D",                    // a field twice
             good.substr(0, good.size() - 2) + "0G",  // not hexadecimal
             good.substr(0, good.size() - 2) + "0a",  // not as the journal writes a byte
             std::string("2026-12-24T00:00:00Z session=s port=\"p\\q\" device=\"d\" address=2C "
                         "value=00"),  // an escape the journal never writes
             std::string("2026-12-24T00:00:00Z session=s port=\"p\\x4\" device=\"d\" address=2C "
                         "value=00"),
         }) {
        EXPECT_FALSE(records::parse_journal_line(line)) << line;
    }
}

TEST(JournalReader, SessionsGatherTheirAddressesAndTheBackupOnEveryLine) {
    auto line = [](const std::string& session, int address, const std::string& backup) {
        std::string s =
            "2026-12-24T00:00:00Z session=" + session +
            " port=\"/dev/parport0\" device=\"RUVIZ VUDOVO 710\" address=" + io::hex_byte(address) +
            " name=- value=00";
        return backup.empty() ? s : s + " backup=" + session::journal_quoted(backup);
    };
    const std::vector<std::string> lines = {
        line("A", 0x2D, "/b/a.bin"),
        line("B", 0x02, ""),
        line("A", 0x2C, "/b/a.bin"),
        "2026-12-24T00:00:01Z session=A port=\"/dev/par",  // torn
        line("A", 0x2D, "/b/a.bin"),
        line("C", 0x10, "/b/c.bin"),
        line("C", 0x11, ""),  // a line without the backup: C cannot be undone from it
        "",
    };
    int skipped = 0;
    const auto sessions = records::journal_sessions(lines, skipped);
    EXPECT_EQ(skipped, 1);
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].id, "A");
    EXPECT_EQ(sessions[0].addresses, (std::vector<int>{0x2C, 0x2D}));
    EXPECT_EQ(sessions[0].writes, 3);
    EXPECT_EQ(sessions[0].backup, "/b/a.bin");
    EXPECT_EQ(sessions[0].last_line, 4u);
    EXPECT_EQ(sessions[0].port, "/dev/parport0");
    EXPECT_EQ(sessions[1].id, "B");
    EXPECT_EQ(sessions[1].backup, "");
    EXPECT_EQ(sessions[2].id, "C");
    EXPECT_EQ(sessions[2].backup, "") << "a session is undone from one backup or not at all";

    records::JournalRead none;
    EXPECT_FALSE(records::read_journal("/nonexistent/journal.log", none));
    EXPECT_TRUE(none.sessions.empty());
}

}  // namespace

namespace {

// The journal is ahead of the printer, or nothing goes: a line the journal cannot take (a full
// disk) withholds the write frame's last byte, the printer drops the frame begun, and the
// session ends with the reason and status 2.
TEST(Journal, AWriteTheJournalCannotTakeIsWithheld) {
    test::VirtualPc pc;
    pc.printer.eeprom().write(0x2C, 0x90);
    session::WriteJournal journal("/dev/full", "virtual", "virtual printer");
    session::EepromWatch watch(pc.printer, journal);
    machine::Machine machine(pc.clock, pc.keys, &watch);
    vudovo::lpt_base = vudovo::read_lpt1_base();
    int status = 0;
    std::string reason;
    try {
        vudovo::eeprom_write(0x2C, 0x00);
    } catch (const machine::ProgramExit& e) {
        status = e.status;
        reason = e.reason;
    }
    EXPECT_EQ(status, 2);
    EXPECT_NE(reason.find("EEPROM write 2C=00 not made: cannot write the EEPROM journal /dev/full"),
              std::string::npos)
        << reason;
    EXPECT_EQ(pc.printer.eeprom().read(0x2C), 0x90);
    const std::string frame(reinterpret_cast<const char*>(vudovo::FRAME_WRITE_EEPROM_DATA),
                            vudovo::FRAME_TEMPLATE_LENGTH);
    EXPECT_EQ(pc.received(), frame + "\x2C") << "all but the frame's last byte";
    // The frame begun is dropped: the next byte the printer gets starts a command of its own.
    pc.printer.bios_print(0x00, machine::ForwardPath::Byte);
    EXPECT_EQ(pc.printer.eeprom().read(0x2C), 0x90);
}

// The journal read back from its file as a stream: a line past the bound and a last line without
// its newline are torn and skipped, a session id on two ports is said to be more than one
// session, and only the sessions asked for are kept.
TEST(JournalReader, TheFileIsReadLineByLineAndKeepsOnlyWhatIsAsked) {
    const fs::path p = fs::temp_directory_path() / ("vudovo-stream-" + std::to_string(::getpid()));
    session::WriteJournal a(p.string(), "/dev/parport0", "RUVIZ VUDOVO 710");
    session::WriteJournal b(p.string(), "usb", "RUVIZ VUDOVO 710");
    auto line = [](const session::WriteJournal& j, const std::string& id, int address, int old) {
        std::string l = j.line(address, 0, old);
        const std::size_t at = l.find("session=") + 8;
        return l.replace(at, l.find(' ', at) - at, id);
    };
    {
        std::ofstream out(p, std::ios::binary);
        out << line(a, "A", 0x2C, 0x90) << "\n"
            << std::string(records::JournalSessions::MAX_LINE + 10, 'x') << "\n"
            << line(b, "B", 0x2C, 0x90) << "\n"
            << line(a, "A", 0x2D, 0x01) << "\n"
            << line(a, "A", 0x2C, 0x00) << "\n"
            << line(b, "A", 0x10, 0x00) << "\n"
            << line(a, "C", 0x2C, 0x90).substr(0, 60);
    }
    records::JournalRead all;
    ASSERT_FALSE(records::read_journal(p.string(), all));
    EXPECT_EQ(all.skipped, 2) << "the long line and the torn one";
    EXPECT_TRUE(all.last_line_torn);
    ASSERT_EQ(all.sessions.size(), 2u);
    EXPECT_EQ(all.sessions[0].id, "A");
    EXPECT_TRUE(all.sessions[0].duplicate) << "A's lines name two ports";
    EXPECT_EQ(all.sessions[0].first_old,
              (std::vector<std::pair<int, int>>{{0x10, 0x00}, {0x2C, 0x90}, {0x2D, 0x01}}))
        << "the value before each address's first write";
    EXPECT_FALSE(all.sessions[1].duplicate);
    EXPECT_EQ(all.ports, (std::vector<std::string>{"/dev/parport0", "usb"}));

    records::JournalRead usb;
    ASSERT_FALSE(records::read_journal(
        p.string(), usb, [](const records::JournalEntry& e) { return e.port == "usb"; }));
    ASSERT_EQ(usb.sessions.size(), 1u);
    EXPECT_EQ(usb.sessions[0].id, "B");
    EXPECT_EQ(usb.ports.size(), 2u) << "the ports are counted whatever is kept";
    fs::remove(p);
}

}  // namespace

namespace {

// The line of a write is on the disk (written and synced) before the printer has the frame's
// last byte: the journal covers the EEPROM even when the session is killed between the two.
TEST(Journal, AWritesLineIsSyncedBeforeItsFramesLastByteGoesOn) {
    struct Printer final : machine::LptDevice {
        test::VirtualPc& pc;
        const std::string& journal;
        std::vector<std::size_t> lines_at_byte;  // journal lines when each byte reached it
        Printer(test::VirtualPc& p, const std::string& j) : pc(p), journal(j) {}
        std::uint16_t base() const override { return pc.printer.base(); }
        std::uint8_t bios_print(std::uint8_t b, machine::ForwardPath path) override {
            lines_at_byte.push_back(lines_of(journal).size());
            return pc.printer.bios_print(b, path);
        }
        std::uint8_t bios_status() override { return pc.printer.bios_status(); }
        std::uint8_t read_register(int o) override { return pc.printer.read_register(o); }
        void write_register(int o, std::uint8_t v) override { pc.printer.write_register(o, v); }
    };
    test::VirtualPc pc;
    const std::string path =
        (fs::temp_directory_path() / ("vudovo-order-" + std::to_string(::getpid()))).string();
    fs::remove(path);
    Printer printer(pc, path);
    session::WriteJournal journal(path, "virtual", "virtual printer");
    std::vector<std::size_t> synced;  // the file's size at each sync
    journal.set_sync([&](int fd) {
        synced.push_back(static_cast<std::size_t>(fs::file_size(path)));
        return ::fsync(fd);
    });
    session::EepromWatch watch(printer, journal);
    machine::Machine machine(pc.clock, pc.keys, &watch);
    vudovo::lpt_base = vudovo::read_lpt1_base();
    vudovo::eeprom_write(0x2C, 0x00);
    ASSERT_EQ(printer.lines_at_byte.size(), vudovo::FRAME_TEMPLATE_LENGTH + 2u);
    EXPECT_EQ(printer.lines_at_byte[vudovo::FRAME_TEMPLATE_LENGTH], 0u) << "the address byte";
    EXPECT_EQ(printer.lines_at_byte.back(), 1u) << "the value byte: its line is there";
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0], fs::file_size(path)) << "synced once the line was written";
    fs::remove(path);
}

}  // namespace
