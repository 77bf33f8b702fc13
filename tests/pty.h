// SPDX-License-Identifier: MIT
// A test body run in a child process whose standard input and output are a pseudo-terminal, as
// the screens' terminal: the body types on the terminal's other end and reads what was drawn.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace test {

// Runs `body` in a child whose standard input and output are a pseudo-terminal of `columns` by
// `rows` (TERM xterm-256color), handed the terminal's other end. Returns the child's exit
// status: 0 when body returned true; it says what failed on stderr.
inline int in_a_terminal(int columns, int rows, const std::function<bool(int terminal)>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(3);
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) ::_exit(3);
        const struct winsize size = {static_cast<unsigned short>(rows),
                                     static_cast<unsigned short>(columns), 0, 0};
        ::ioctl(slave, TIOCSWINSZ, &size);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::setenv("TERM", "xterm-256color", 1);
        ::unsetenv("COLORTERM");
        ::_exit(body(master) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the terminal was sent so far (everything it has, without waiting for more).
inline std::string drawn(int terminal) {
    std::string out;
    char buffer[4096];
    for (;;) {
        pollfd p{terminal, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace test
