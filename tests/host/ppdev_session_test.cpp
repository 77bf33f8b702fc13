// SPDX-License-Identifier: MIT
// A command-line operation's session on the stand-in of the kernel's ppdev driver (LD_PRELOAD,
// as the ctest entry runs it), its register traffic logged: the replies are read where --pace
// says; a port that cannot be opened or claimed ends the run before it began, status 3, in one
// document with --json.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/command_line.h"
#include "host/options.h"
#include "session/session.h"
#include "session/stop_guard.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* PORT = "/dev/fake-parport0";

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int lines_starting(const std::string& log, const std::string& start) {
    int n = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) ++n;
    return n;
}

// counter reads the counter's two bytes. Through the port's own channel (--pace port) each reply
// is a kernel nibble-mode read after a negotiation; with --pace program none is: the program's
// own handshake on the control register (event 3 of its negotiation: nStrobe low, HostBusy low,
// control 07) reads them.
TEST(PpdevSession, EveryReplyIsReadWhereThePaceSays) {
    struct Case {
        const char* pace;
        bool kernel_reads;
    } cases[] = {{"port", true}, {"program", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pace);
        const test::TempDir temp(std::string("vudovo-ppdev-session-") + c.pace);
        const fs::path& dir = temp.path;
        ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        ::setenv("FAKE_PPDEV_LOG", (dir / "log").c_str(), 1);

        host::Options o;
        o.port = PORT;
        o.command = {"counter"};
        o.json = true;
        o.pace = c.pace;
        o.wait_s = 5;
        session::StopGuard::clear_requests();
        int status = 0;
        std::string error;
        auto session = session::Session::open(host::session_settings(o), status, error);
        ASSERT_TRUE(session) << error;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        status = host::run_operation(*session, o);
        status = session->end(status);
        session.reset();
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(status, 0) << err;
        EXPECT_NE(out.find("\"counter\": "), std::string::npos) << out;

        const std::string log = text_of(dir / "log");
        const int reads = lines_starting(log, "read ");
        const int negotiations = lines_starting(log, "negotiate nibble");
        if (c.kernel_reads) {
            EXPECT_GE(negotiations, 2) << log;
            EXPECT_GE(reads, 2) << log;
        } else {
            EXPECT_EQ(negotiations, 0) << "a reply read through the port's own channel";
            EXPECT_EQ(reads, 0) << "a reply read through the port's own channel";
            EXPECT_GE(lines_starting(log, "W C 07"), 2) << "the program's own handshake";
        }
    }
    ::unsetenv("FAKE_PPDEV_LOG");
}

// A port that cannot be opened or claimed: the session is refused with the port's status (3) and
// the failure's reason, and the run's refusal is one document with both.
TEST(PpdevSession, APortThatCannotBeOpenedOrClaimedIsStatus3InOneDocument) {
    struct Case {
        const char* fail;
        io::Reason reason;
    } cases[] = {
        {"enoent", io::Reason::NoSuchPort},
        {"eacces", io::Reason::PermissionDenied},
        {"ebusy", io::Reason::PortBusy},
        {"notpp", io::Reason::UnusablePort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        ::setenv("FAKE_PPDEV_FAIL", c.fail, 1);
        host::Options o;
        o.port = PORT;
        o.command = {"identify"};
        int status = 0;
        std::string error;
        io::Reason why = io::Reason::None;
        auto session = session::Session::open(host::session_settings(o), status, error, &why);
        ::unsetenv("FAKE_PPDEV_FAIL");
        ASSERT_FALSE(session);
        EXPECT_EQ(status, session::PORT_STATUS);
        EXPECT_EQ(why, c.reason) << error;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(host::refuse(true, "identify", o.port, status, why, error), status);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        const auto doc = nlohmann::json::parse(out, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << "not one document: " << out;
        EXPECT_EQ(doc["status"], session::PORT_STATUS);
        EXPECT_EQ(doc["reason"], io::reason_code(c.reason));
        EXPECT_EQ(doc["error"], error);
        EXPECT_EQ(doc["port"], PORT);
        EXPECT_NE(err.find(error), std::string::npos) << "not said on stderr: " << err;
    }
}

}  // namespace
