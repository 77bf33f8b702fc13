// SPDX-License-Identifier: MIT
// The backups of a real printer's EEPROM: their names and where they are kept.
#include "session/backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// Checks how backups are named, then which paths may be read back, using real files in a temporary
// directory. A name joins the time, the model and, from the second attempt on, a number: attempt 1
// gives "-2". Each byte of the model other than a letter, digit or dash becomes an underscore, so
// a slash and a two-byte letter give three, and no model can add a directory to the path. The
// reading test asks backup_state for the verdict and read_backup for the matching message.
TEST(Backups, ANameIsTheTimeAndTheModelInLettersDigitsAndDashes) {
    struct Case {
        const char* model;
        int attempt;
        const char* name;
    } cases[] = {
        {"RUVIZ VUDOVO 710", 0, "20261224T101500Z-RUVIZ_VUDOVO_710.bin"},
        {"RUVIZ VUDOVO 710", 1, "20261224T101500Z-RUVIZ_VUDOVO_710-2.bin"},
        {"", 0, "20261224T101500Z-unknown.bin"},
        {"../../etc/x\x1b[2J", 0, "20261224T101500Z-______etc_x__2J.bin"},
        {"ZA-200/\xc3\xa9", 0, "20261224T101500Z-ZA-200___.bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session::backup_file_name("20261224T101500Z", c.model, c.attempt), c.name)
            << c.model;
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Only the program's own backups are read: a regular 256-byte file of this user's directly
// inside the backups directory, by a backup's name; anything else the journal names is refused
// before a byte of it is read.
TEST(Backups, OnlyARegularFileOfOursDirectlyInsideTheDirectoryIsRead) {
    const fs::path top =
        fs::temp_directory_path() / ("vudovo-backups-" + std::to_string(::getpid()));
    fs::remove_all(top);
    const fs::path dir = top / "backups";
    fs::create_directories(dir);
    auto make = [](const fs::path& p, std::size_t size) {
        std::ofstream(p, std::ios::binary) << std::string(size, '\x5A');
    };
    make(dir / "20261224T101500Z-good.bin", 256);
    make(top / "elsewhere.bin", 256);
    make(dir / "20261224T101500Z-short.bin", 255);
    fs::create_symlink(top / "elsewhere.bin", dir / "20261224T101500Z-link.bin");
    ::mkfifo((dir / "20261224T101500Z-fifo.bin").c_str(), 0600);
    fs::create_directory(dir / "20261224T101500Z-dir.bin");
    // A forged file in the directory under a second name: a hard link to one elsewhere.
    make(top / "forged.bin", 256);
    ASSERT_EQ(::link((top / "forged.bin").c_str(), (dir / "20261224T101500Z-hard.bin").c_str()), 0);
    // The state directory spelt another way: through a symbolic link to it.
    const fs::path alias = top.string() + "-alias";
    fs::remove(alias);
    fs::create_directory_symlink(top, alias);
    const bool root = ::geteuid() == 0;
    if (root) {
        make(dir / "20261224T101500Z-theirs.bin", 256);
        EXPECT_EQ(::chown((dir / "20261224T101500Z-theirs.bin").c_str(), 65534, 65534), 0);
    }
    using S = session::BackupState;
    struct Case {
        std::string path;
        S state;
        const char* said;
    } cases[] = {
        {(dir / "20261224T101500Z-good.bin").string(), S::Good, ""},
        {(top / "elsewhere.bin").string(), S::Outside, "not a backup's name"},
        {dir.string() + "/../elsewhere.bin", S::Outside, "not a backup's name"},
        {dir.string() + "/sub/20261224T101500Z-good.bin", S::Outside, "not a backup's name"},
        {dir.string() + "/.hidden.bin", S::Outside, "not a backup's name"},
        {dir.string() + "/x.txt", S::Outside, "not a backup's name"},
        {(dir / "20261224T101500Z-link.bin").string(), S::NotRegular, "not a regular file"},
        {(dir / "20261224T101500Z-fifo.bin").string(), S::NotRegular, "not a regular file"},
        {(dir / "20261224T101500Z-dir.bin").string(), S::NotRegular, "not a regular file"},
        {(dir / "20261224T101500Z-short.bin").string(), S::WrongSize, "damaged"},
        {(dir / "20261224T101500Z-gone.bin").string(), S::Missing, "not there"},
        {(dir / "20261224T101500Z-hard.bin").string(), S::Linked, "another name too"},
        // The same backup however the path to it is spelt: its directory is the backups
        // directory by identity.
        {dir.string() + "//20261224T101500Z-good.bin", S::Good, ""},
        {(alias / "backups" / "20261224T101500Z-good.bin").string(), S::Good, ""},
        {(alias / "backups" / "." / "20261224T101500Z-good.bin").string(), S::Good, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session::backup_state(dir.string(), c.path), c.state) << c.path;
        printer::EepromImage bytes{};
        const auto error = session::read_backup(dir.string(), c.path, bytes);
        if (c.state == S::Good) {
            EXPECT_FALSE(error) << *error;
            EXPECT_EQ(bytes[0], 0x5A);
        } else {
            ASSERT_TRUE(error) << c.path;
            EXPECT_NE(error->find(c.said), std::string::npos) << *error;
        }
    }
    // The backups directory spelt with a trailing slash, or through the alias.
    for (const std::string& d : {dir.string() + "/", (alias / "backups").string()})
        EXPECT_EQ(session::backup_state(d, (dir / "20261224T101500Z-good.bin").string()), S::Good)
            << d;
    // A backups directory that is itself a symbolic link is no directory of the program's:
    // listed and undone alike, nothing in it is read.
    const fs::path linked = top / "linked-backups";
    fs::create_directory_symlink(dir, linked);
    const std::string through = (linked / "20261224T101500Z-good.bin").string();
    EXPECT_EQ(session::backup_state(linked.string(), through), S::DirectoryNotOwn);
    printer::EepromImage read{};
    const auto refused = session::read_backup(linked.string(), through, read);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("the backups directory is a symbolic link"), std::string::npos)
        << *refused;
    fs::remove(alias);
    if (root) {
        const std::string theirs = (dir / "20261224T101500Z-theirs.bin").string();
        EXPECT_EQ(session::backup_state(dir.string(), theirs), S::OtherOwner);
        printer::EepromImage bytes{};
        EXPECT_TRUE(session::read_backup(dir.string(), theirs, bytes));
    }
    fs::remove_all(top);
}

}  // namespace
