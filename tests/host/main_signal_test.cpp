// SPDX-License-Identifier: MIT
// The program's first moments: a stop that comes before any option is read is a stop, said in
// the run's own words and status, not a death by the signal's default action.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

// Runs the program as a child process with a signal-raising library preloaded, and judges it from
// outside by its wait status, its standard output and the files it leaves. The environment and
// arguments are built as strings first, then as the pointer arrays the spawn takes. The output
// goes to a file in a temporary directory, which is read only once the child has ended.
extern char** environ;

namespace {

namespace fs = std::filesystem;

TEST(MainSignals, ASignalAtTheFirstStepIsAStop) {
    const test::TempDir temp("vudovo-main-signal");
    const fs::path& dir = temp.path;
    const std::string out = (dir / "out").string();

    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, as a
    // preloaded one is, so its link order check is turned off.
    std::vector<std::string> env = {"LD_PRELOAD=" EARLY_SIGNAL_SHIM,
                                    "ASAN_OPTIONS=verify_asan_link_order=0",
                                    "XDG_STATE_HOME=" + (dir / "state").string(), "LC_ALL=C"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("ASAN_OPTIONS=", 0) != 0 &&
            v.rfind("XDG_STATE_HOME=", 0) != 0)
            env.push_back(v);
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not grow or change from here until
    // the spawn.
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {VUDOVO_BINARY, "identify", "--json"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);

    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    // A shell would show 143 for both a death by SIGTERM and an exit with 128 + 15; the wait
    // status tells them apart, so this comes before the exit code.
    ASSERT_FALSE(WIFSIGNALED(wstatus)) << "killed by signal " << WTERMSIG(wstatus);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGTERM) << text.str();
    EXPECT_NE(text.str().find("\"reason\": \"stopped\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("before the session began; nothing was done"), std::string::npos)
        << text.str();
    // Nothing was opened: the virtual printer's EEPROM file was never made.
    EXPECT_FALSE(fs::exists(dir / "state" / "vudovo-service" / "eeprom.bin"));
}

}  // namespace
