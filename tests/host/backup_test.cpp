// SPDX-License-Identifier: MIT
// The backup before the first write of the screens, on a session of the virtual printer.
#include "host/backup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "operations/operations.h"
#include "session/session.h"
#include "session/stop_guard.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A stop during the backup ends it as a stop: said as such, with how far it got and that
// nothing was written, not as a backup that could not be read.
TEST(Backup, AStoppedBackupSaysItWasStoppedAndNothingWritten) {
    const test::TempDir temp("vudovo-backup");
    const fs::path& dir = temp.path;
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    session::SessionSettings settings;
    settings.eeprom = (dir / "eeprom.bin").string();
    settings.pages = (dir / "pages").string();
    settings.operation = true;
    int status = 0;
    std::string message;
    auto session = session::Session::open(settings, status, message);
    ASSERT_TRUE(session) << message;
    operations::OperationKeys keys;
    machine::Machine pc(session->clock(), keys, &session->lpt1());
    session::StopGuard::clear_requests();
    std::string error;
    const auto path = host::back_up_eeprom(
        *session, pc,
        [](int done) {
            if (done == 3) session::StopGuard::request(SIGTERM);
        },
        error, status);
    session::StopGuard::clear_requests();
    EXPECT_FALSE(path);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_NE(error.find("stopped during the EEPROM backup, after 3 of 256 reads"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("nothing was written"), std::string::npos) << error;
    EXPECT_EQ(error.find("could not be read"), std::string::npos) << error;
    session->end(0);
    session.reset();
}

}  // namespace
