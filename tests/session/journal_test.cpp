// The journal of EEPROM writes against what a printer or a user may hand it: device IDs of any
// length and any bytes, paths with quotes and newlines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session/write_journal.h"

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
    for (const auto& c : cases) EXPECT_EQ(host::journal_quoted(c.text), c.quoted) << c.text;
}

TEST(Journal, ADeviceIdOfAnyLengthGivesOneWholeLineAWrite) {
    const fs::path path =
        fs::temp_directory_path() / ("vudovo-journal-" + std::to_string(::getpid()) + ".log");
    fs::remove(path);
    // What the kernel's autoprobe file can hold, with a forged record inside it.
    std::string id(4096, 'A');
    id.replace(100, 40, "\"\n2026-01-01T00:00:00Z address=00 value=");
    host::WriteJournal journal(path.string(), "/dev/par\"port0", id);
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
    const std::string session = " session=" + host::session_id() + " ";
    EXPECT_NE(lines[0].find(session), std::string::npos);
    EXPECT_NE(lines[1].find(session), std::string::npos);
    EXPECT_NE(host::session_id().find("-" + std::to_string(::getpid())), std::string::npos);
    fs::remove(path);
}

TEST(Journal, ARecordAfterATornLineStartsALineOfItsOwn) {
    const fs::path path =
        fs::temp_directory_path() / ("vudovo-torn-" + std::to_string(::getpid()) + ".log");
    std::ofstream(path) << "2026-12-24T00:00:00Z session=x port=\"vi";  // killed mid-line
    host::WriteJournal journal(path.string(), "virtual", "virtual printer");
    ASSERT_FALSE(journal.record(0x2C, 0x00, std::nullopt));
    const auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2026-12-24T00:00:00Z session=x port=\"vi");
    EXPECT_TRUE(lines[1].ends_with(" address=2C name=protect-counter-low value=00")) << lines[1];
    fs::remove(path);
}

}  // namespace
