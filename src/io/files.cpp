// SPDX-License-Identifier: MIT
#include "io/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace io {

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporary_prefix(const std::string& path) {
    std::string prefix = directory_of(path);  // appended: GCC 12 misreads "x" + string
    prefix += "/.";
    prefix += name_of(path);
    prefix += TEMPORARY_MARK;
    return prefix;
}

bool is_our_temporary(const std::string& name) {
    const std::size_t mark = name.rfind(TEMPORARY_MARK);
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) return false;
    return name.size() == mark + std::string_view(TEMPORARY_MARK).size() + TEMPORARY_RANDOM;
}

void remove_stale_temporaries(const std::string& dir, const std::string& prefix,
                              unsigned min_age_s) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const std::time_t now = std::time(nullptr);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) != 0 || !is_our_temporary(name)) continue;
        struct stat st {};
        const std::string full = dir + "/" + name;
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // No age asked, no clock read: a file's time can be a moment ahead of time()'s (the
        // file system's clock is finer), which would keep a stale temporary of a second ago.
        if (min_age_s > 0 && now - st.st_mtime < static_cast<std::time_t>(min_age_s)) continue;
        ::unlink(full.c_str());
    }
    ::closedir(d);
}

std::optional<unsigned> umask_in_status(const std::string& status) {
    std::size_t at = 0;
    while (at < status.size()) {
        const std::size_t nl = std::min(status.find('\n', at), status.size());
        const std::string line = status.substr(at, nl - at);
        at = nl + 1;
        unsigned mask = 0;
        if (line.rfind("Umask:", 0) == 0 && std::sscanf(line.c_str(), "Umask: %o", &mask) == 1)
            return mask & 0777;
    }
    return std::nullopt;
}

unsigned process_umask() {
    // Read, not set: umask() changes the process's mask for a moment, and a file another thread
    // (the page writer) creates in that moment would get the wrong mode.
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        std::string status;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && status.size() < (1 << 16))
            status.append(buffer, n);
        std::fclose(f);
        if (const auto mask = umask_in_status(status)) return *mask;
    }
    const mode_t old = ::umask(0);  // an old kernel without the Umask line: once, at the start
    ::umask(old);
    return old & 0777;
}

unsigned new_file_mode() {
    static const unsigned mode = 0666 & ~process_umask();
    return mode;
}

int create_temporary_beside(const std::string& path, std::string& temporary, unsigned mode) {
    temporary = temporary_prefix(path) + std::string(TEMPORARY_RANDOM, 'X');
    // Made 0600 (O_EXCL), then given its mode once: a private file is never wider, even for a
    // moment.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    const unsigned wanted = mode != 0 ? mode : new_file_mode();
    if (fd >= 0 && wanted != 0600) ::fchmod(fd, static_cast<mode_t>(wanted));
    return fd;
}

bool write_all(int fd, const void* bytes, std::size_t n) {
    // A write may take fewer bytes than asked (a disk that fills takes what fits); the next one
    // says why.
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = EIO;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool fsync_directory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync one
    ::close(fd);
    return ok;
}

int write_new_file(const std::string& path, const void* bytes, std::size_t size, unsigned mode,
                   bool& exists) {
    exists = false;
    std::string temporary;
    const int fd = create_temporary_beside(path, temporary, mode);
    if (fd < 0) return errno;
    bool ok = write_all(fd, bytes, size);
    int err = ok ? 0 : errno;
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::link(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
        exists = err == EEXIST;
    }
    ::unlink(temporary.c_str());
    if (!ok) return err;
    fsync_directory(directory_of(path));  // the new name lasts a crash too
    return 0;
}

}  // namespace io
