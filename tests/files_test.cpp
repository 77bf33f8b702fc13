// SPDX-License-Identifier: MIT
// The files of the virtual printer against bad set-ups and hostile neighbours: the EEPROM file
// (links, modes, read-only and full file systems, FIFOs, two sessions, a kill during saves) and
// the pages directory.
#include "io/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "patterns/patterns.h"
#include "printer/eeprom.h"
#include "printer/page.h"
#include "virtual_pc.h"

namespace {

namespace fs = std::filesystem;
using printer::EepromFile;
using printer::EepromImage;
using test::VirtualPc;

// Checks how the printer's files behave on a real file system. A test that needs files gets a
// fresh directory from TempDir, puts files, links or mounts in it, runs EepromFile, PageRenderer
// or the helpers for temporaries on it, and then looks at what is left on disk. EepromFile's load
// and save give back an error text or nothing, so ASSERT_FALSE around them means success, and each
// save here follows a load on the same object.
struct TempDir {
    // The process id keeps test programs running side by side apart, and the test's name does so
    // within one program. GoogleTest has a current test only while one runs, so a TempDir can be
    // made only inside a test, and two alive at once in one test would share a directory.
    fs::path path = fs::temp_directory_path() /
                    ("vudovo-files-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() {
        // A killed run may have left a directory of the same name, as process ids come round
        // again. The counts of entries rely on starting from nothing.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    // The unmount comes first because a mount point cannot be removed, and remove_all would throw,
    // which in a destructor ends the program. MNT_DETACH works even while something in the mount
    // is still open. Where nothing was mounted the call just fails, and its result is ignored.
    ~TempDir() {
        ::umount2(path.c_str(), MNT_DETACH);
        fs::remove_all(path);
    }
    // A small file system of its own here, for a full disk or a read-only one. False where this
    // user may not mount.
    bool mount_tmpfs(const char* size) {
        // The mount covers the directory, so it has to come before the test writes its files: what
        // was there earlier is hidden until the unmount.
        return ::mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) ==
               0;
    }
    bool remount_read_only() {
        return ::mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
};

// Binary mode keeps every byte as it is. A file that cannot be opened gives an empty string and no
// error, so comparing with a text that is not empty also proves that the file exists.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller's next line. An existing file is cut to nothing first.
void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string image_text(const EepromImage& e) {
    return std::string(e.begin(), e.end());
}

EepromImage image_with(int address, std::uint8_t value) {
    EepromImage e = printer::factory_eeprom_image();
    e[address] = value;
    return e;
}

// Counts one level only: a subdirectory is one entry whatever it holds. Hidden names count too, so
// a left-over temporary with its leading dot shows up here.
std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

// The link stands at a name that could be guessed beforehand, e.bin.tmp. A save writing through it
// would overwrite the victim. The contents show that nothing went through the link, and the last
// check that the link itself was neither replaced nor removed.
TEST(EepromFileSafety, AFilePlantedAtTheOldTemporaryNameIsNeverWritten) {
    TempDir dir;
    write_file(dir.path / "victim", "private");
    fs::create_symlink(dir.path / "victim", dir.path / "e.bin.tmp");
    EepromFile file((dir.path / "e.bin").string());
    EepromImage image{};
    // There is no e.bin yet, and load counts that as success, not as an error.
    ASSERT_FALSE(file.load(image));
    ASSERT_FALSE(file.save(image_with(0x2C, 0)));
    EXPECT_EQ(contents(dir.path / "victim"), "private");
    EXPECT_TRUE(fs::is_symlink(dir.path / "e.bin.tmp"));
}

// By the time load returns, the left-overs of killed saves are gone, but only those whose name is
// a dot, this file's own name, ".vudovo-" and six characters. "Ab3xYz" has six and goes; "short"
// has five and stays; ".e.bin.backup" lacks the mark, and ".f.bin" belongs to another file. Unlike
// the page temporaries below, one just made goes too.
TEST(EepromFileSafety, OnlyTemporariesOfThisProgramAreRemoved) {
    TempDir dir;
    const std::string image = image_text(printer::factory_eeprom_image());
    write_file(dir.path / "e.bin", image);
    write_file(dir.path / ".e.bin.backup", "the user's");  // six characters after the dot
    write_file(dir.path / ".e.bin.vudovo-Ab3xYz", image);  // a killed save of ours
    // Its time a moment ahead of time()'s, as the file system's finer clock can make it.
    fs::last_write_time(dir.path / ".e.bin.vudovo-Ab3xYz",
                        fs::file_time_type::clock::now() + std::chrono::seconds(2));
    write_file(dir.path / ".e.bin.vudovo-short", "other");  // not mkstemp's form
    write_file(dir.path / ".f.bin.vudovo-Ab3xYz", "another file's");
    EepromFile file((dir.path / "e.bin").string());
    EepromImage loaded{};
    ASSERT_FALSE(file.load(loaded));
    EXPECT_TRUE(fs::exists(dir.path / ".e.bin.backup"));
    EXPECT_FALSE(fs::exists(dir.path / ".e.bin.vudovo-Ab3xYz"));
    EXPECT_TRUE(fs::exists(dir.path / ".e.bin.vudovo-short"));
    EXPECT_TRUE(fs::exists(dir.path / ".f.bin.vudovo-Ab3xYz"));
}

// A save puts a new file in place of the old one, so a second hard link would go on showing the
// old bytes. The count of names belongs to the file, not to one name, which is why load must
// refuse it by either.
TEST(EepromFileSafety, AFileWithMoreThanOneNameIsRefused) {
    TempDir dir;
    write_file(dir.path / "e.bin", image_text(printer::factory_eeprom_image()));
    fs::create_hard_link(dir.path / "e.bin", dir.path / "ehard");
    for (const char* name : {"e.bin", "ehard"}) {
        EepromFile file((dir.path / name).string());
        EepromImage image{};
        auto e = file.load(image);
        ASSERT_TRUE(e) << name;
        EXPECT_NE(e->find("has 2 names (hard links)"), std::string::npos) << *e;
    }
    EXPECT_EQ(fs::hard_link_count(dir.path / "e.bin"), 2u) << "both names left as they were";
}

// The clean-up is done by set_pages_directory, before a page is printed. Three things decide it:
// the mark, the temporary's form and the age. The second name is old but has no mark, and the
// fourth is a finished page.
TEST(PageFiles, StalePageTemporariesOfThisProgramAreRemoved) {
    TempDir dir;
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {".page-0001.png.vudovo-U4sOGt", ".page-0002.png.U4sOGt",
                             ".page-0003.png.vudovo-Fresh1", "page-0004.png"}) {
        write_file(dir.path / name, "x");
        // The Fresh1 file keeps the time of its making. Its name has the same form as that of the
        // first file, so only its age can save it.
        if (std::string(name) != ".page-0003.png.vudovo-Fresh1")
            fs::last_write_time(dir.path / name, old_time);
    }
    printer::PageRenderer pages;
    pages.set_pages_directory(dir.path.string());
    EXPECT_FALSE(fs::exists(dir.path / ".page-0001.png.vudovo-U4sOGt")) << "left by a kill";
    EXPECT_TRUE(fs::exists(dir.path / ".page-0002.png.U4sOGt")) << "not ours";
    EXPECT_TRUE(fs::exists(dir.path / ".page-0003.png.vudovo-Fresh1"))
        << "another session may be writing it";
    EXPECT_TRUE(fs::exists(dir.path / "page-0004.png"));
}

TEST(EepromFileSafety, ASymlinkIsFollowedOnceAndItsTargetWritten) {
    TempDir dir;
    fs::create_directories(dir.path / "real");
    write_file(dir.path / "real" / "e.bin", image_text(printer::factory_eeprom_image()));
    fs::create_symlink(dir.path / "real" / "e.bin", dir.path / "link.bin");
    EepromFile file((dir.path / "link.bin").string());
    EepromImage image{};
    ASSERT_FALSE(file.load(image));
    // After load, path() names the link's target, so the new file of a save is put beside the real
    // one. Putting it at the link's name would replace the link and leave the target with the old
    // bytes.
    EXPECT_EQ(file.path(), fs::canonical(dir.path / "real" / "e.bin").string());
    ASSERT_FALSE(file.save(image_with(0x2C, 0x11)));
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.bin")) << "the link stays a link";
    // The string holds plain chars, which may be signed: 0x11 compares equal to the int, but a
    // value from 0x80 up would come out negative and need a cast.
    EXPECT_EQ(contents(dir.path / "real" / "e.bin")[0x2C], 0x11);
}

TEST(EepromFileSafety, TheModeIsKeptAndAReadOnlyFileRefused) {
    TempDir dir;
    const fs::path p = dir.path / "e.bin";
    write_file(p, image_text(printer::factory_eeprom_image()));
    ::chmod(p.c_str(), 0600);
    {
        // The inner block ends this session before the next one starts. While it lives, a second
        // EepromFile on the same path is refused as in use, and the error checked further down
        // would be the wrong one.
        EepromFile file(p.string());
        EepromImage image{};
        ASSERT_FALSE(file.load(image));
        ASSERT_FALSE(file.save(image_with(0x2C, 0)));
    }
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ::chmod(p.c_str(), 0444);
    // The refusal comes at load, before there is anything to lose in a save. Root could open a
    // 0444 file for writing all the same, and the test makes no exception for root, so the mode
    // bits themselves have to be looked at.
    EepromFile file(p.string());
    EepromImage image{};
    auto error = file.load(image);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("read-only (mode 444)"), std::string::npos) << *error;
    EXPECT_EQ(contents(p)[0x2C], 0) << "left as it was";
}

TEST(EepromFileSafety, WhatIsNotARegularFileIsRefusedWithoutOpeningIt) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir.path / "subdir");
    for (const char* name : {"fifo", "subdir"}) {
        EepromFile file((dir.path / name).string());
        EepromImage image{};
        auto error = file.load(image);  // a FIFO opened for reading would block here
        ASSERT_TRUE(error) << name;
        EXPECT_NE(error->find("is not a regular file"), std::string::npos) << *error;
    }
    // A device is refused as well; here the test asks only for an error, not for its wording.
    EepromFile device("/dev/null");
    EepromImage image{};
    EXPECT_TRUE(device.load(image));
}

// Both sessions live in this one process, so the holder named is the test's own process id. The
// lock must therefore also hold between two objects of one process, which the classic fcntl record
// locks do not do.
TEST(EepromFileSafety, ASecondSessionOnTheFileIsRefusedWithTheHoldersName) {
    TempDir dir;
    const fs::path p = dir.path / "e.bin";
    EepromFile first(p.string());
    EepromImage image{};
    ASSERT_FALSE(first.load(image));
    ASSERT_FALSE(first.save(image_with(0x2C, 0)));  // the lock moves with the new file
    // The first session must still be alive here. Had its lock stayed on the replaced file, this
    // one would find the new file free.
    EepromFile second(p.string());
    auto error = second.load(image);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("is in use by process " + std::to_string(::getpid())), std::string::npos)
        << *error;
}

TEST(EepromFileSafety, FailedSavesOnAFullOrReadOnlyFileSystemAreReportedAndLoseNothing) {
    for (bool read_only : {false, true}) {
        // Made anew in each round: both rounds use the same directory name, and the destructor
        // takes the first round's mount away before the second begins.
        TempDir dir;
        if (!dir.mount_tmpfs("16k")) GTEST_SKIP() << "cannot mount a tmpfs here";
        fs::create_directories(dir.path / "rw");
        fs::create_directories(dir.path / "ro");
        write_file(dir.path / "rw" / "e.bin", image_text(printer::factory_eeprom_image()));
        fs::path p = dir.path / "rw" / "e.bin";
        if (read_only) {
            // The same directory, seen through a read-only mount.
            ASSERT_EQ(::mount((dir.path / "rw").c_str(), (dir.path / "ro").c_str(), nullptr,
                              MS_BIND, nullptr),
                      0);
            // A bind mount ignores the read-only flag when it is made, so a second call has to set
            // it. Only the view through "ro" becomes read-only; "rw" can still be written.
            ASSERT_EQ(::mount(nullptr, (dir.path / "ro").c_str(), nullptr,
                              MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                      0);
            p = dir.path / "ro" / "e.bin";
        }
        {
            EepromFile file(p.string());
            EepromImage image{};
            // Loading succeeds through the read-only mount too, so the failure is reported by
            // save.
            ASSERT_FALSE(file.load(image));
            if (!read_only) {
                // The disk is filled only after load, so that save is the first to meet it full.
                std::ofstream fill(dir.path / "fill", std::ios::binary);
                const std::string block(4096, 'x');
                // Each block is flushed so that a failed write shows at once in the stream's state
                // and ends the loop. The cap of 64 blocks, 256 KiB, is far above the 16 KiB of the
                // file system and only keeps the loop finite.
                for (int i = 0; i < 64 && fill; ++i) fill << block << std::flush;
            }
            auto error = file.save(image_with(0x2C, 0));
            ASSERT_TRUE(error) << (read_only ? "read-only" : "full");
            EXPECT_NE(error->find("cannot write EEPROM file"), std::string::npos) << *error;
            EXPECT_EQ(contents(p), image_text(printer::factory_eeprom_image()));
        }
        // The mounts come off from the inside out: this one first, then the tmpfs beneath it in
        // TempDir's destructor.
        if (read_only) ::umount2((dir.path / "ro").c_str(), MNT_DETACH);
    }
}

// The child saves without pause and writes one byte to the pipe after each finished save. The
// parent waits for 40 of them and then kills it. The pipe buffers, so the child runs on meanwhile
// and the kill can fall at any point of a save.
TEST(EepromFileSafety, AKillDuringABurstOfSavesLeavesOneWholeImage) {
    TempDir dir;
    const fs::path p = dir.path / "e.bin";
    int saves[2];
    ASSERT_EQ(::pipe(saves), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves only through _exit, which skips the destructors and exit handlers it
        // inherited from the test program by the fork.
        EepromFile file(p.string());
        EepromImage image{};
        if (file.load(image)) ::_exit(1);
        for (int i = 0;; ++i) {
            // The cast wraps the counter after 255, so the byte runs through all its values again
            // and again.
            if (file.save(image_with(0x2C, static_cast<std::uint8_t>(i)))) ::_exit(1);
            if (::write(saves[1], "s", 1) != 1) ::_exit(1);
        }
    }
    char c;
    for (int i = 0; i < 40; ++i) ASSERT_EQ(::read(saves[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(saves[0]);
    ::close(saves[1]);

    const std::string saved = contents(p);
    ASSERT_EQ(saved.size(), 256u);
    // The byte at 0x2C depends on which save came last, so the comparison starts behind it: the
    // 210 bytes from 0x2E to 0xFF must be the factory's.
    EXPECT_EQ(saved.substr(0x2E), image_text(printer::factory_eeprom_image()).substr(0x2E));
    EepromFile next(p.string());
    EepromImage image{};
    ASSERT_FALSE(next.load(image)) << "the next start is not tripped by a left-over";
    // Counted after the load above, since that load is what clears a temporary the kill left
    // behind.
    EXPECT_EQ(entries(dir.path), 1u) << "no temporary file left behind";
}

TEST(PageFiles, ASearchThatCannotSucceedEndsWithItsReason) {
    VirtualPc pc;
    const std::string long_path = "/tmp/" + std::string(4096, 'p');
    pc.printer.pages().set_pages_directory(long_path);
    std::vector<std::string> errors;
    auto hold =
        pc.printer.on_page([&](const std::string&, const std::string& e) { errors.push_back(e); });
    pc.run([] {
        vudovo::print_beta_black();
        vudovo::send_byte(0x0C);
    });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("File name too long"), std::string::npos) << errors[0];
    EXPECT_TRUE(pc.printer.pages_written().empty());
}

TEST(PageFiles, AFullDiskLeavesNoPartialPngAndSaysSo) {
    TempDir dir;
    if (!dir.mount_tmpfs("8k")) GTEST_SKIP() << "cannot mount a tmpfs here";
    VirtualPc pc;
    pc.printer.pages().set_pages_directory(dir.path.string());
    std::vector<std::string> errors;
    auto hold =
        pc.printer.on_page([&](const std::string&, const std::string& e) { errors.push_back(e); });
    pc.run([] {
        vudovo::print_beta_black();
        vudovo::send_byte(0x0C);
    });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("No space left on device"), std::string::npos)
        << "error: " << errors[0];
    EXPECT_EQ(entries(dir.path), 0u)
        << "no partial page, no temporary file: " << fs::directory_iterator(dir.path)->path();
}

}  // namespace

namespace {

// The umask is read, never set: a file made by one thread while another asks for the mode (the
// page writer beside the EEPROM's save) gets the mode the umask gives.
TEST(FileModes, TheUmaskIsReadWithoutChangingIt) {
    const mode_t mine = 027;
    const mode_t before = ::umask(mine);
    std::atomic<bool> done{false};
    std::thread asker([&] {
        while (!done) EXPECT_EQ(io::process_umask(), static_cast<unsigned>(mine));
    });
    bool seen_other = false;
    for (int i = 0; i < 20000 && !seen_other; ++i) {
        const mode_t now = ::umask(mine);  // set it back at once: what it was a moment ago
        seen_other = now != mine;
    }
    done = true;
    asker.join();
    ::umask(before);
    EXPECT_FALSE(seen_other) << "another thread changed the umask";
}

}  // namespace

namespace {

// A temporary's name is ".NAME.vudovo-" and exactly mkstemp's six characters; what stands at
// such a name and is not a regular file of this user's (a link, a directory, another user's
// file) is never removed, however old.
TEST(Temporaries, NamedByTheMarkAndSixCharactersAndOnlyOursRemoved) {
    TempDir dir;
    const std::string path = (dir.path / "eeprom.bin").string();
    std::string temporary;
    const int fd = io::create_temporary_beside(path, temporary);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string name = fs::path(temporary).filename().string();
    ASSERT_EQ(name.size(), std::string(".eeprom.bin.vudovo-").size() + 6) << name;
    EXPECT_EQ(name.rfind(".eeprom.bin.vudovo-", 0), 0u) << name;
    EXPECT_TRUE(io::is_our_temporary(name));
    EXPECT_FALSE(io::is_our_temporary(".eeprom.bin.vudovo-Ab3xY"));
    EXPECT_FALSE(io::is_our_temporary(".eeprom.bin.vudovo-Ab3xYzz"));
    fs::remove(temporary);

    const std::string prefix = ".eeprom.bin.vudovo-";
    write_file(dir.path / (prefix + "Ours01"), "killed save");
    write_file(dir.path / "target", "the user's");
    fs::create_symlink(dir.path / "target", dir.path / (prefix + "Link01"));
    fs::create_directory(dir.path / (prefix + "Dirr01"));
    const bool root = ::geteuid() == 0;
    if (root) {
        write_file(dir.path / (prefix + "Thei01"), "theirs");
        ASSERT_EQ(::chown((dir.path / (prefix + "Thei01")).c_str(), 65534, 65534), 0);
    }
    // All of them an hour old.
    const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    for (const char* n : {"Ours01", "Link01", "Dirr01", "Thei01"})
        ::utimensat(AT_FDCWD, (dir.path / (prefix + n)).c_str(), old, AT_SYMLINK_NOFOLLOW);
    io::remove_stale_temporaries(dir.path.string(), prefix, 60);
    EXPECT_FALSE(fs::exists(dir.path / (prefix + "Ours01")));
    EXPECT_TRUE(fs::is_symlink(dir.path / (prefix + "Link01")));
    EXPECT_TRUE(fs::exists(dir.path / "target"));
    EXPECT_TRUE(fs::is_directory(dir.path / (prefix + "Dirr01")));
    if (root) {
        EXPECT_TRUE(fs::exists(dir.path / (prefix + "Thei01")));
    }
}

}  // namespace
