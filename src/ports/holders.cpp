// SPDX-License-Identifier: MIT
#include "ports/holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "io/shown_text.h"

namespace ports {

namespace {

constexpr int MAX_NAMED = 4;

// If the process has ended by now, the open fails and the name stays empty; no error is raised.
std::string command_of(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/comm");
    std::string name;
    std::getline(in, name);
    return io::shown_command(name);
}

}  // namespace

// Walks the descriptors of each other process and compares device numbers, not paths, so a holder
// that opened the port through another node or symlink is found too.
std::string processes_holding(const std::string& device) {
    struct stat target {};
    if (::stat(device.c_str(), &target) != 0) return {};
    const std::string self = std::to_string(::getpid());
    std::string named;
    int count = 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return {};
    while (const dirent* p = ::readdir(proc)) {
        const std::string pid = p->d_name;
        // Only the all-digit entries of /proc are processes.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* d = ::opendir(fds.c_str());
        if (d == nullptr) continue;  // gone, or another user's
        bool holds = false;
        while (const dirent* f = ::readdir(d)) {
            struct stat st {};
            // stat follows the descriptor's link to the open file itself; a descriptor closed
            // meanwhile just fails and is skipped.
            if (f->d_name[0] == '.' || ::stat((fds + "/" + f->d_name).c_str(), &st) != 0) continue;
            if (st.st_rdev == target.st_rdev && S_ISCHR(st.st_mode) && S_ISCHR(target.st_mode)) {
                holds = true;
                // One match is enough: a process with several descriptors on the device counts
                // once.
                break;
            }
        }
        ::closedir(d);
        if (!holds) continue;
        // Counting goes on past the limit for the closing words: six holders give four names "and
        // 2 others".
        if (++count <= MAX_NAMED)
            named +=
                (named.empty() ? "" : ", ") + ("process " + pid + " (" + command_of(pid) + ")");
    }
    ::closedir(proc);
    if (count > MAX_NAMED) named += " and " + std::to_string(count - MAX_NAMED) + " others";
    return named;
}

}  // namespace ports
