// SPDX-License-Identifier: MIT
#include "host/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// As coreutils' close_stdout: what the reader of standard output did not get is a failure.
int delivered(int status, bool wrote_results) {
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int err = errno;
    if (!flushed || (wrote_results && closed_at_start[1])) {
        std::fprintf(stderr,
                     "vudovo-service: the result could not be written to standard "
                     "output: %s\n",
                     closed_at_start[1] ? "it is closed" : std::strerror(err));
        return status == 0 || status == operations::OPERATION_REFUSED_STATUS ? session::SETUP_STATUS
                                                                             : status;
    }
    if (std::fflush(stderr) != 0 && (status == 0 || status == operations::OPERATION_REFUSED_STATUS))
        return session::SETUP_STATUS;
    return status;
}

}  // namespace host
