// SPDX-License-Identifier: MIT
// The standard streams as a command-line tool treats them: a result that standard output did not
// take (a full disk, a stream closed by the caller) is status 2, said on stderr. Each case in a
// child process of its own: the streams are the process's.
#include "host/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// The child's exit status: what `body` returned.
int in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);  // the message is not this test's output
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, AResultStandardOutputDidNotTakeIsStatusTwo) {
    // A full disk: the flush at the end fails.
    EXPECT_EQ(in_child([] {
                  ::dup2(::open("/dev/full", O_WRONLY), 1);
                  std::printf("Revur VUDOVO 710\n");
                  return host::delivered(0, true);
              }),
              2);
    // A difference found (4) whose report was not delivered is a failure too.
    EXPECT_EQ(in_child([] {
                  ::dup2(::open("/dev/full", O_WRONLY), 1);
                  std::printf("1 differing address\n");
                  return host::delivered(4, true);
              }),
              2);
    // A stream the caller closed is held on /dev/null, and a result written there was not
    // delivered.
    EXPECT_EQ(in_child([] {
                  ::close(1);
                  host::hold_standard_streams();
                  if (::fcntl(1, F_GETFD) == -1) return 10;  // not held
                  std::printf("Revur VUDOVO 710\n");
                  return host::delivered(0, true);
              }),
              2);
    // Delivered: the status as it was.
    EXPECT_EQ(in_child([] {
                  ::dup2(::open("/dev/null", O_WRONLY), 1);
                  std::printf("Revur VUDOVO 710\n");
                  return host::delivered(0, true);
              }),
              0);
}

}  // namespace
