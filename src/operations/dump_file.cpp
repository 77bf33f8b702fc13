// SPDX-License-Identifier: MIT
#include "operations/dump_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/files.h"
#include "io/shown_text.h"

namespace operations {

// Reads, checks and writes 256-byte dump files, handing back an error text on failure and nothing
// on success. Reading accepts just a regular file of exactly 256 bytes, and bytes may be partly
// overwritten when it fails. check_dump_output gives an early answer about a name, but the disk
// can change after it, so write_dump reports again whether a file was there first.
std::optional<std::string> read_dump(const std::string& path, EepromBytes& bytes) {
    const std::string shown = io::shown_path(path);
    // Looked at before it is opened: a device node can act on being opened, a FIFO wait.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return "cannot read " + shown + ": " + std::strerror(errno);
    if (!S_ISREG(before.st_mode))
        return shown + " is not a 256-byte EEPROM dump (not a regular file)";
    // O_NONBLOCK keeps open from waiting if a FIFO has taken the name since the stat; the check
    // after fstat then refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "cannot read " + shown + ": " + std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev ||
        st.st_ino != before.st_ino) {
        ::close(fd);
        return shown + " is not a 256-byte EEPROM dump (it changed while it was opened)";
    }
    char extra = 0;
    ssize_t n = ::read(fd, bytes.data(), bytes.size());
    // One byte more is asked for after a full read, so a 257-byte file is refused and not cut to
    // 256.
    const bool longer = n == static_cast<ssize_t>(bytes.size()) && ::read(fd, &extra, 1) > 0;
    ::close(fd);
    if (n != static_cast<ssize_t>(bytes.size()) || longer)
        return shown + " is not a 256-byte EEPROM dump";
    return std::nullopt;
}

std::optional<std::string> check_dump_output(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // missing.
    if (::lstat(path.c_str(), &st) == 0)
        return "-o " + io::shown_path(path) +
               " exists; nothing is ever written over a file (give a new name)";
    if (errno != ENOENT) return "-o " + io::shown_path(path) + ": " + std::strerror(errno);
    const std::string dir = io::directory_of(path);
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return "-o " + io::shown_path(path) + ": cannot create a file in " + io::shown_path(dir) +
               ": " + std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> write_dump(const std::string& path, const EepromBytes& bytes,
                                      bool& exists, unsigned mode) {
    exists = false;
    const int err = io::write_new_file(path, bytes.data(), bytes.size(), mode, exists);
    if (err == 0) return std::nullopt;
    if (exists)
        return "cannot create " + io::shown_path(path) + ": it exists now; nothing was written";
    return "cannot write " + io::shown_path(path) + ": " + std::strerror(err);
}

}  // namespace operations
