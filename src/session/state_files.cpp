// SPDX-License-Identifier: MIT
#include "session/state_files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "io/paths.h"
#include "io/shown_text.h"
#include "records/service_record.h"

namespace session {

std::string home_directory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    // No HOME, or one that names no absolute place: the user's home as the password database
    // has it, never the working directory.
    if (const passwd* pw = ::getpwuid(::getuid());
        pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return "/";
}

std::string default_state_directory() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/vudovo-service";
    return home_directory() + "/.local/state/vudovo-service";
}

std::string make_directories(const std::string& path) {
    // The state directory and what is in it are this user's alone (0700 whatever the umask, as
    // the XDG base directory rules ask); a directory the user names elsewhere follows the umask.
    const std::filesystem::path target = std::filesystem::absolute(path);
    const bool in_state = io::path_inside(target.string(), default_state_directory()) ||
                          io::path_inside(default_state_directory(), target.string());
    std::filesystem::path p;
    for (const auto& part : target) {
        p /= part;
        if (part.empty() || p == p.root_path()) continue;
        if (::mkdir(p.c_str(), in_state ? 0700 : 0777) != 0 && errno != EEXIST)
            return "cannot create directory " + io::shown_path(p.string()) + ": " +
                   std::strerror(errno);
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec))
        return io::shown_path(path) + " is not a directory";
    return {};
}

bool in_state_directory(const std::string& path) {
    return io::path_inside(path, default_state_directory());
}

std::string journal_path() {
    return default_state_directory() + "/journal.log";
}

std::string record_path() {
    return default_state_directory() + "/" + records::RECORD_FILE_NAME;
}

const std::string& session_id() {
    static const std::string id = [] {
        char text[32];
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        ::gmtime_r(&now, &utc);
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
        return std::string(text) + "-" + std::to_string(static_cast<long>(::getpid()));
    }();
    return id;
}

std::string backup_directory() {
    return default_state_directory() + "/backups";
}

}  // namespace session
