// SPDX-License-Identifier: MIT
// Session::open's refusals, in directories of their own: every check that can refuse the start
// runs before anything is made, and the trace never takes a file the session reads or writes.
#include "session/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "session/state_files.h"
#include "session/stop_guard.h"

namespace {

namespace fs = std::filesystem;

class SessionOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vudovo-session-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    session::SessionSettings settings() const {
        session::SessionSettings s;
        s.eeprom = (dir_ / "state/vudovo-service/eeprom.bin").string();
        s.pages = (dir_ / "state/vudovo-service/pages").string();
        s.operation = true;
        return s;
    }
    // Opens and ends a session: the refusal's message, or empty when it opened.
    std::string refusal(const session::SessionSettings& s) {
        int status = 0;
        std::string message;
        auto session = session::Session::open(s, status, message);
        if (session) {
            session->end(0);
            return {};
        }
        EXPECT_EQ(status, session::SETUP_STATUS) << message;
        return message;
    }
    fs::path dir_;
};

TEST_F(SessionOpen, TheTraceNeverTakesAFileTheSessionReadsOrWrites) {
    const std::string state = (dir_ / "state/vudovo-service").string();
    struct Case {
        std::string trace;
        std::vector<std::pair<std::string, std::string>> others;
        const char* said;
    } cases[] = {
        {state + "/journal.log", {}, "the old journal name the same file"},
        {state + "/service.sqlite", {}, "the service record name the same file"},
        // Files SQLite makes beside the record, before they exist: SQLite would take the trace
        // for its shared memory or its journal.
        {state + "/service.sqlite-shm",
         {},
         "the service record's shared memory name the same file"},
        {state + "/service.sqlite-journal", {}, "the service record's rollback journal name"},
        {state + "/service.sqlite-wal", {}, "the service record's log name the same file"},
        {state + "/eeprom.bin", {}, "--eeprom and --trace name the same file"},
        {state + "/pages/trace.txt", {}, "is in the pages directory"},
        {state + "/pages/a/b/trace.txt", {}, "is in the pages directory"},
        {state + "/backups/trace.txt", {}, "is in the backups directory"},
        // A name longer than the file system takes cannot be looked up; it is still inside.
        {state + "/pages/" + std::string(300, 'x') + "/trace.txt", {}, "is in the pages directory"},
        {(dir_ / std::string(300, 'x') / "../dump.bin").string(),
         {{"-o", (dir_ / "dump.bin").string()}},
         "name the same file"},
        {(dir_ / "dump.bin").string(),
         {{"-o", (dir_ / "dump.bin").string()}},
         "name the same file"},
        {(dir_ / "./x/../dump.bin").string(),
         {{"-o", (dir_ / "dump.bin").string()}},
         "name the same file"},
    };
    fs::create_directories(state + "/pages");
    for (const auto& c : cases) {
        session::SessionSettings s = settings();
        s.trace = c.trace;
        s.other_files = c.others;
        const std::string said = refusal(s);
        EXPECT_NE(said.find(c.said), std::string::npos) << c.trace << ": " << said;
        EXPECT_FALSE(fs::exists(state + "/eeprom.bin")) << "refused before anything is made";
    }
}

// A trace through a link that resolves only once the state directory is made: told apart from
// the session's own files by what it is once open, not by its spelling, and removed again.
TEST_F(SessionOpen, ATraceThatBecomesTheRecordThroughALinkIsRefusedOnceOpen) {
    fs::create_symlink(dir_ / "state", dir_ / "alias");
    for (const char* name : {"service.sqlite", "service.sqlite-wal", "journal.log"}) {
        fs::remove_all(dir_ / "state");  // the link does not resolve yet
        session::SessionSettings s = settings();
        s.trace = (dir_ / "alias/vudovo-service" / name).string();
        const std::string said = refusal(s);
        EXPECT_NE(said.find("give the trace a file of its own"), std::string::npos)
            << name << ": " << said;
        EXPECT_FALSE(fs::exists(dir_ / "state/vudovo-service" / name))
            << name << ": the trace made it, and took it away again";
    }
    // The record itself is untouched, and a session after it opens it.
    EXPECT_EQ(refusal(settings()), "");
    EXPECT_TRUE(fs::is_regular_file(dir_ / "state/vudovo-service/service.sqlite"));
}

TEST_F(SessionOpen, ATraceIsANewFileOursALinkNeverAFifoOnlyWithItsReader) {
    session::SessionSettings s = settings();
    // Someone's file, and a link to a trace of ours: refused, left as they are.
    std::ofstream(dir_ / "notes.txt") << "the user's notes\n";
    s.trace = (dir_ / "notes.txt").string();
    EXPECT_NE(refusal(s).find("is not a trace of this program"), std::string::npos);
    std::ofstream(dir_ / "old-trace.txt") << "# vudovo-service trace\n";
    fs::create_symlink(dir_ / "old-trace.txt", dir_ / "link.txt");
    s.trace = (dir_ / "link.txt").string();
    EXPECT_NE(refusal(s).find("is a symbolic link"), std::string::npos);
    // A trace of ours is replaced; a new one is made.
    s.trace = (dir_ / "old-trace.txt").string();
    EXPECT_EQ(refusal(s), "");
    s.trace = (dir_ / "new-trace.txt").string();
    EXPECT_EQ(refusal(s), "");
    EXPECT_TRUE(fs::exists(dir_ / "new-trace.txt"));
    // A FIFO with no reader is refused at once; with its reader it is the trace.
    const fs::path fifo = dir_ / "trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    s.trace = fifo.string();
    EXPECT_NE(refusal(s).find("is a FIFO with no reader"), std::string::npos);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(refusal(s), "");
    char header[23] = {};
    EXPECT_EQ(::read(reader, header, sizeof header - 1), 22);
    EXPECT_STREQ(header, "# vudovo-service trace");
    ::close(reader);
    // A device that is not a terminal, a block device and a socket are refused by what they are.
    s.trace = "/dev/null";
    EXPECT_NE(refusal(s).find("is a device, not a terminal"), std::string::npos) << refusal(s);
    const fs::path socket_path = dir_ / "trace.sock";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    s.trace = socket_path.string();
    EXPECT_NE(refusal(s).find("is a UNIX socket"), std::string::npos) << refusal(s);
    ::close(sock);
    const fs::path disk = dir_ / "loop";
    if (::mknod(disk.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0) {  // only where allowed
        s.trace = disk.string();
        EXPECT_NE(refusal(s).find("is a block device"), std::string::npos) << refusal(s);
    }
}

// Every signal counts from the first instruction of main: the stop handlers are in place, and a
// reader that goes away is a failed write, not a death.
TEST(Signals, TheStopHandlersAndSigpipeIgnoredAreSetByOneCall) {
    struct sigaction old_pipe {
    }, old_term{};
    sigaction(SIGPIPE, nullptr, &old_pipe);
    sigaction(SIGTERM, nullptr, &old_term);
    session::StopGuard::install_signal_handlers();
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(s, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_DFL) << s;
        EXPECT_NE(now.sa_handler, SIG_IGN) << s;
        EXPECT_FALSE(now.sa_flags & SA_RESTART) << "a blocking read must end with EINTR";
    }
    ::raise(SIGTERM);
    EXPECT_EQ(session::StopGuard::requested_signal(), SIGTERM);
    session::StopGuard::clear_requests();
    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
}

}  // namespace

namespace {

// The state directory is always an absolute path: with HOME unset or relative, under the home the
// password database names, never under the working directory.
TEST(StateDirectory, IsAbsoluteWhateverHomeSays) {
    const char* home = std::getenv("HOME");
    const std::string saved = home != nullptr ? home : "";
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const std::string saved_xdg = xdg != nullptr ? xdg : "";
    ::unsetenv("XDG_STATE_HOME");
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string from_passwd = std::string(pw->pw_dir) + "/.local/state/vudovo-service";
    ::unsetenv("HOME");
    EXPECT_EQ(session::default_state_directory(), from_passwd);
    ::setenv("HOME", "relative/home", 1);
    EXPECT_EQ(session::default_state_directory(), from_passwd);
    ::setenv("HOME", "/home/tech", 1);
    EXPECT_EQ(session::default_state_directory(), "/home/tech/.local/state/vudovo-service");
    ::setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(session::default_state_directory(), "/home/tech/.local/state/vudovo-service")
        << "a relative XDG_STATE_HOME is ignored, as the XDG rules ask";
    if (home != nullptr)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    if (xdg != nullptr)
        ::setenv("XDG_STATE_HOME", saved_xdg.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

// The state directory and its pages and backups directories are this user's alone whatever the
// umask; a directory the user names elsewhere follows it.
TEST_F(SessionOpen, DirectoriesInTheStateDirectoryAre0700WhateverTheUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        const mode_t old = ::umask(mask);
        const std::string pages = (dir_ / "state/vudovo-service/pages").string();
        const std::string elsewhere = (dir_ / ("mine-" + std::to_string(mask))).string();
        const std::string made = session::make_directories(pages);
        const std::string made_elsewhere = session::make_directories(elsewhere);
        ::umask(old);
        ASSERT_EQ(made, "");
        ASSERT_EQ(made_elsewhere, "");
        for (const fs::path& p : {dir_ / "state", dir_ / "state/vudovo-service", fs::path(pages)})
            EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all)
                << p << " under umask " << std::oct << mask;
        EXPECT_EQ(static_cast<unsigned>(fs::status(elsewhere).permissions() & fs::perms::all),
                  0777u & ~mask)
            << elsewhere;
        fs::remove_all(dir_ / "state");
    }
}

}  // namespace
