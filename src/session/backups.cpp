// SPDX-License-Identifier: MIT
#include "session/backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "io/files.h"
#include "io/shown_text.h"
#include "session/state_files.h"

namespace session {

namespace {

// Saves an EEPROM image under a new name and reads one back only after checking what the path
// leads to. Saving makes the directory, then tries names built from one time stamp until a file
// can be created. Reading goes from a check of the path's text to a look at the file, then to
// opening it and comparing the two. The name rule and the file rule are each kept in one helper,
// which backup_state and read_backup share so that they agree on what is a good backup.
constexpr unsigned BACKUP_MODE = 0600;
// Attempts 0 to 15: the plain name first, then the suffixes "-2" to "-16".
constexpr int NAME_ATTEMPTS = 16;

// Fixed-width fields, largest unit first, make names sort by time. The text has 16 characters for
// a four-digit year, well within the buffer.
std::string utc_now() {
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y%m%dT%H%M%SZ", &utc);
    return when;
}

}  // namespace

std::string backup_file_name(const std::string& utc_time, const std::string& model, int attempt) {
    std::string name = utc_time + "-";
    // The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
    // An empty model becomes "unknown".
    for (const char c : model.empty() ? std::string("unknown") : model)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    if (attempt > 0) {
        name += '-';  // appended: GCC 12 misreads "x" + string
        name += std::to_string(attempt + 1);
    }
    return name + ".bin";
}

std::optional<std::string> save_backup(const printer::EepromImage& bytes, const std::string& model,
                                       std::string& error) {
    const std::string dir = backup_directory();
    if (std::string e = make_directories(dir); !e.empty()) {
        error = "the EEPROM backup could not be saved: " + e;
        return std::nullopt;
    }
    const std::string when = utc_now();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string path = dir + "/" + backup_file_name(when, model, attempt);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) continue;
        bool exists = false;
        const int err = io::write_new_file(path, bytes.data(), bytes.size(), BACKUP_MODE, exists);
        if (err == 0) return path;
        if (exists) continue;  // taken meanwhile
        error = "the EEPROM backup could not be saved: cannot write " + io::shown_path(path) +
                ": " + std::strerror(err);
        return std::nullopt;
    }
    error = "the EEPROM backup could not be saved: no free name in " + io::shown_path(dir);
    return std::nullopt;
}

std::string backup_state_text(BackupState state) {
    switch (state) {
        case BackupState::Good:
            return {};
        case BackupState::Missing:
            return "it is not there";
        case BackupState::Outside:
            return "it is not a backup's name in the backups directory";
        case BackupState::NotRegular:
            return "it is not a regular file";
        case BackupState::WrongSize:
            return "it is not 256 bytes: damaged";
        case BackupState::OtherOwner:
            return "it belongs to another user";
        case BackupState::Linked:
            return "it has another name too (a hard link): it is not a backup this program made";
        case BackupState::DirectoryNotOwn:
            return "the backups directory is a symbolic link or no directory, not the program's "
                   "own: nothing in it is read";
    }
    return {};
}

bool is_backup_name(const std::string& name) {
    constexpr std::string_view SUFFIX = ".bin";
    if (name.size() <= SUFFIX.size() || name[0] == '.' ||
        name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0)
        return false;
    // A slash is not among the accepted characters, so a name that passes cannot point into
    // another directory.
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    }
    // Refuses a name such as "a..bin", which passes both the suffix and the character checks.
    return name.find("..") == std::string::npos;
}

namespace {

// The backup's name, when `path` names a backup's name directly inside the directory `dir` is:
// the two directories the same by identity (device and inode), however either is spelt (a
// trailing slash, a symlinked home, an automounted path); else empty.
std::string name_in(const std::string& dir, const std::string& path) {
    const std::filesystem::path p(path);
    const std::string name = p.filename().string();
    if (!is_backup_name(name)) return {};
    const std::string parent = p.parent_path().empty() ? "." : p.parent_path().string();
    struct stat in {
    }, backups{};
    if (::stat(parent.c_str(), &in) != 0 || ::lstat(dir.c_str(), &backups) != 0 ||
        !S_ISDIR(backups.st_mode))
        return {};
    return in.st_dev == backups.st_dev && in.st_ino == backups.st_ino ? name : std::string();
}

BackupState state_of(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return BackupState::NotRegular;
    if (st.st_uid != ::geteuid()) return BackupState::OtherOwner;
    if (st.st_size != static_cast<off_t>(printer::EEPROM_SIZE)) return BackupState::WrongSize;
    if (st.st_nlink != 1) return BackupState::Linked;
    return BackupState::Good;
}

}  // namespace

// Whether the backups directory is one of its own: a directory, not a link to one.
static bool own_directory(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) != 0 || S_ISDIR(st.st_mode);
}

BackupState backup_state(const std::string& dir, const std::string& path, struct stat* st) {
    if (!own_directory(dir)) return BackupState::DirectoryNotOwn;
    if (name_in(dir, path).empty()) return BackupState::Outside;
    struct stat own {};
    struct stat& s = st != nullptr ? *st : own;
    if (::lstat(path.c_str(), &s) != 0) return BackupState::Missing;
    return state_of(s);
}

std::optional<std::string> read_backup(const std::string& dir, const std::string& path,
                                       printer::EepromImage& bytes) {
    const std::string shown = io::shown_path(path);
    if (!own_directory(dir)) return shown + ": " + backup_state_text(BackupState::DirectoryNotOwn);
    const std::string name = name_in(dir, path);
    if (name.empty()) return shown + ": " + backup_state_text(BackupState::Outside);
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0)
        return "cannot read the backups directory " + io::shown_path(dir) + ": " +
               std::strerror(errno);
    struct stat before {};
    if (::fstatat(d, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        ::close(d);
        return shown + ": " +
               (err == ENOENT ? backup_state_text(BackupState::Missing) : std::strerror(err));
    }
    if (const BackupState state = state_of(before); state != BackupState::Good) {
        ::close(d);
        return shown + ": " + backup_state_text(state);
    }
    const int fd = ::openat(d, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(d);
    if (fd < 0) return shown + ": " + std::strerror(errno);
    struct stat st {};
    std::optional<std::string> error;
    if (::fstat(fd, &st) != 0 || st.st_dev != before.st_dev || st.st_ino != before.st_ino ||
        state_of(st) != BackupState::Good) {
        error = shown + ": it was replaced while it was opened";
    } else if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        error = shown + ": " + backup_state_text(BackupState::WrongSize);
    }
    ::close(fd);
    return error;
}

}  // namespace session
