// SPDX-License-Identifier: MIT
#include "host/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "operations/operations.h"
#include "session/session.h"

namespace host {

// A standard stream closed by the caller (identify >&-) is held open on /dev/null, so that no
// file the session opens takes its number; a result written there has not been delivered.
namespace {
bool closed_at_start[3] = {};
}  // namespace

void hold_standard_streams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed_at_start[fd] = true;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

namespace {

// Whether standard output is a pipe whose reader has gone (head -1 that read its line).
bool reader_gone(int err) {
    if (err == EPIPE) return true;
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
    pollfd p{STDOUT_FILENO, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

}  // namespace

// As coreutils' close_stdout: what the reader of standard output did not get is a failure.
int undelivered_status(int status, int err) {
    // A reader that closed the pipe early wanted no more: the status of a program the pipe's
    // SIGPIPE ended, as a shell's pipefail expects (the port was put back before).
    if (!closed_at_start[1] && reader_gone(err)) return 128 + SIGPIPE;
    return status == 0 || status == operations::OPERATION_REFUSED_STATUS ? session::SETUP_STATUS
                                                                         : status;
}

int delivered(int status, bool wrote_results) {
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int err = errno;
    // A closed pipe is quiet.
    if (!flushed && !closed_at_start[1] && reader_gone(err)) return undelivered_status(status, err);
    if (!flushed || (wrote_results && closed_at_start[1])) {
        std::fprintf(stderr,
                     "vudovo-service: the result could not be written to standard "
                     "output: %s\n",
                     closed_at_start[1] ? "it is closed" : std::strerror(err));
        return undelivered_status(status, err);
    }
    if (std::fflush(stderr) != 0 && (status == 0 || status == operations::OPERATION_REFUSED_STATUS))
        return session::SETUP_STATUS;
    return status;
}

}  // namespace host
