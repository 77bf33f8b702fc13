// SPDX-License-Identifier: MIT
#include "io/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace io {

// Answers questions about paths from the file system as it stands at the call, creating nothing.
// Where inodes cannot settle a comparison, it rests on resolved(), which swallows errors and falls
// back to the names alone. The two creation checks return an error text, and the file check hands
// a missing directory on to the directory check.
std::filesystem::path resolved(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    if (ec) return std::filesystem::path(path).lexically_normal();  // no working directory
    const std::filesystem::path p = std::filesystem::weakly_canonical(whole, ec);
    return ec ? whole.lexically_normal() : p;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved(a) == resolved(b);
}

bool path_inside(const std::string& path, const std::string& dir) {
    const auto p = resolved(path);
    const auto d = resolved(dir);
    auto pi = p.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
        if (di->empty()) continue;  // a trailing separator
        // Whole components are compared, so /var/lib2 is not inside /var/lib; a path that runs out
        // first is outside too.
        if (pi == p.end() || *pi != *di) return false;
    }
    return true;
}

std::string creatable_directory(const std::string& path) {
    std::filesystem::path p = std::filesystem::absolute(path);
    std::error_code ec;
    // Climbs to the nearest existing ancestor: for /srv/a/b with only /srv there, p ends as /srv.
    // The root is its own parent, which ends the climb.
    while (!std::filesystem::exists(p, ec)) {
        if (!p.has_parent_path() || p.parent_path() == p) break;
        p = p.parent_path();
    }
    if (!std::filesystem::is_directory(p, ec))
        return "cannot create directory " + path + ": " + p.string() + " is not a directory";
    // A directory already there needs nothing made, so its permissions go unchecked.
    if (p != std::filesystem::absolute(path) && ::access(p.c_str(), W_OK | X_OK) != 0)
        return "cannot create directory " + path + ": " + std::strerror(errno);
    return {};
}

std::string creatable_file(const std::string& path, const char* what) {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    const std::string d = dir.empty() ? std::string(".") : dir.string();
    std::error_code ec;
    if (!std::filesystem::exists(d, ec)) return creatable_directory(d);
    if (::access(d.c_str(), W_OK | X_OK) != 0)
        return std::string("cannot create ") + what + " " + path + ": " + std::strerror(errno);
    return {};
}

}  // namespace io
