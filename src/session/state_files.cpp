// SPDX-License-Identifier: MIT
#include "session/state_files.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace session {

// XDG_STATE_HOME counts only as an absolute path: "/var/s" gives "/var/s/vudovo-service", while an
// unset, empty or relative value falls through to HOME, and without HOME to a path under the
// current directory.
std::string default_state_directory() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/vudovo-service";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/state/vudovo-service";
}

std::string make_directories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return "cannot create directory " + path + ": " + ec.message();
    // A query that fails also yields false, so it ends in this message too.
    if (!std::filesystem::is_directory(path, ec)) return path + " is not a directory";
    return {};
}

std::string journal_path() {
    return default_state_directory() + "/journal.log";
}

std::string backup_directory() {
    return default_state_directory() + "/backups";
}

}  // namespace session
