// SPDX-License-Identifier: MIT
#include "printer/eeprom.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/files.h"
#include "io/shown_text.h"

namespace printer {

// Builds a default memory image and keeps an image in a file that its session holds under flock.
// load follows a symlink, then load_existing creates a missing file or passes an existing one to
// lock_and_read. create and save both get a complete, synced and locked temporary from
// write_locked_temporary and put it under the final name, by link or by rename. path_, mode_ and
// lock_fd_ carry the state between these steps, so load comes before save. Failures come back as
// text and success as nullopt.
EepromImage factory_eeprom_image() {
    EepromImage e{};
    e[0x02] = 0x00;
    e[0x03] = 0x03;
    e[0x04] = '7';
    e[0x05] = '1';
    e[0x06] = '0';
    e[0x07] = 0x00;
    e[0x12] = 0x00;
    e[0x19] = 0x82;
    e[0x1B] = 0x02;
    e[0x26] = 0x01;
    e[0x27] = 0x00;
    e[0x28] = 0x12;
    e[0x29] = 0x34;
    e[0x2C] = 0x90;
    e[0x2D] = 0x01;
    e[0x2E] = 0x20;
    e[0x2F] = 0x03;
    e[0x6C] = 0x01;
    const char head_id[EE_HEAD_ID_LENGTH] = "HD0714A";
    // Seven characters and the closing NUL fill all eight bytes, F0h to F7h.
    for (int i = 0; i < EE_HEAD_ID_LENGTH; ++i)
        e[EE_HEAD_ID + i] = static_cast<std::uint8_t>(head_id[i]);
    return e;
}

// An 8-bit address spans exactly the 256 bytes, so no range check is needed. The callback runs
// before this returns, even when the value stored equals the old one.
void Eeprom::write(std::uint8_t address, std::uint8_t value) {
    bytes_[address] = value;
    if (on_change_) on_change_(bytes_);
}

namespace {

// Reads errno, so it has to run before a cleanup call such as close or unlink can overwrite it.
std::string error_text(const std::string& what, const std::string& path) {
    return what + " " + io::shown_path(path) + ": " + std::strerror(errno);
}

// A lock attempt on a file another session may be replacing: the lock counts only if the path
// still names the inode locked.
constexpr int LOCK_ATTEMPTS = 8;

}  // namespace

std::string lock_holder_in(const std::string& proc_locks, unsigned dev_major, unsigned dev_minor,
                           unsigned long ino, const std::function<std::string(long)>& comm_of) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", a line a lock.
    std::size_t at = 0;
    while (at < proc_locks.size()) {
        // Without a final newline find gives npos; the minimum turns that into the end of the
        // text, and the loop then ends.
        const std::size_t nl = std::min(proc_locks.find('\n', at), proc_locks.size());
        const std::string line = proc_locks.substr(at, std::min<std::size_t>(nl - at, 255));
        at = nl + 1;
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned maj = 0, min = 0;
        unsigned long i = 0;
        // The leading number is skipped and not counted, which leaves seven conversions. Device
        // numbers are read as hexadecimal and the inode as decimal: 08:01:5678 is major 8, minor
        // 1, inode 5678.
        if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid,
                        &maj, &min, &i) != 7)
            continue;
        if (std::strcmp(kind, "FLOCK") != 0 || maj != dev_major || min != dev_minor || i != ino)
            continue;
        // Another user's process may name itself anything: shown as text, never raw.
        const std::string comm = comm_of(pid);
        return std::to_string(pid) + (comm.empty() ? "" : " (" + io::shown_command(comm) + ")");
    }
    return {};
}

std::string lock_holder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    auto read_text = [](const std::string& path) {
        std::string text;
        if (std::FILE* f = std::fopen(path.c_str(), "re")) {
            char buffer[4096];
            std::size_t n;
            // Read until nothing more comes, because files under /proc report no useful size; the
            // text is capped at 1 MiB.
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1 << 20))
                text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    };
    return lock_holder_in(read_text("/proc/locks"), major(st.st_dev), minor(st.st_dev),
                          static_cast<unsigned long>(st.st_ino), [&](long pid) {
                              return read_text("/proc/" + std::to_string(pid) + "/comm");
                          });
}

EepromFile::~EepromFile() {
    // Closing the descriptor releases the flock.
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::optional<std::string> EepromFile::load(EepromImage& image) {
    // A symlink is followed once, here; from now on its target is the file.
    struct stat link_st {};
    // Without this step save's rename would replace the link itself, and O_NOFOLLOW in
    // lock_and_read would refuse it. A link whose target is missing fails in realpath, so no file
    // is created through it.
    if (::lstat(given_.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
        char* resolved = ::realpath(given_.c_str(), nullptr);
        if (resolved == nullptr) return error_text("cannot follow EEPROM file link", given_);
        path_ = resolved;
        std::free(resolved);
    }
    return load_existing(image);
}

std::optional<std::string> EepromFile::load_existing(EepromImage& image) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT) return error_text("cannot open EEPROM file", path_);
        return create(image);
    }
    // Refused before it is opened: opening a FIFO for reading would block.
    if (!S_ISREG(st.st_mode))
        return "EEPROM file " + io::shown_path(path_) + " is not a regular file";
    // A save replaces the file: its other names would keep the old image and a session on one of
    // them would not see this session's lock.
    if (st.st_nlink > 1)
        return "EEPROM file " + io::shown_path(path_) + " has " + std::to_string(st.st_nlink) +
               " names (hard links); a save would split them. Copy it to a file of its own "
               "(cp --no-preserve=links) and give that";
    // A rename needs write permission on the directory, not on the file, so a save would otherwise
    // replace a file marked read-only. Mode 0444, for example, is refused here.
    if ((st.st_mode & 0222) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        return "EEPROM file " + io::shown_path(path_) + " is read-only (mode " + mode +
               "); give it write permission or use another file";
    }
    // At least one write bit is set by now, so the stored mode cannot be 0, which stands for "not
    // known yet".
    mode_ = st.st_mode & 07777;
    return lock_and_read(image);
}

std::optional<std::string> EepromFile::lock_and_read(EepromImage& image) {
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        // The path may have changed since load_existing looked at it: O_NONBLOCK keeps a FIFO from
        // blocking the open, and the type is checked again on the descriptor itself.
        int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return error_text("cannot open EEPROM file", path_);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return "EEPROM file " + io::shown_path(path_) + " is not a regular file";
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Looked up before the close, since lock_holder identifies the file through this
            // descriptor.
            std::string holder = lock_holder(fd);
            ::close(fd);
            return "EEPROM file " + io::shown_path(path_) + " is in use by " +
                   (holder.empty() ? std::string("another process") : "process " + holder);
        }
        struct stat now {};
        // Another session's save may have renamed a new file into place between the open and the
        // flock. The lock would then sit on an inode the path no longer reaches and keep nobody
        // out.
        if (::stat(path_.c_str(), &now) != 0 || now.st_ino != st.st_ino ||
            now.st_dev != st.st_dev) {
            ::close(fd);  // replaced while we locked it: lock what the path names now
            continue;
        }
        if (st.st_size != static_cast<off_t>(EEPROM_SIZE)) {
            ::close(fd);
            return "EEPROM file " + io::shown_path(path_) + " is not a 256-byte EEPROM image (" +
                   std::to_string(st.st_size) + " bytes); it was left untouched";
        }
        ssize_t n = ::pread(fd, image.data(), image.size(), 0);
        if (n != static_cast<ssize_t>(EEPROM_SIZE)) {
            std::string e = error_text("cannot read EEPROM file", path_);
            ::close(fd);
            return e;
        }
        if (lock_fd_ >= 0) ::close(lock_fd_);
        lock_fd_ = fd;
        // Only after the lock is held: before that, a temporary could belong to another session's
        // save in progress.
        remove_stale_temporaries();
        return std::nullopt;
    }
    return "EEPROM file " + io::shown_path(path_) + " keeps being replaced by another process";
}

void EepromFile::remove_stale_temporaries() const {
    // Left by a session killed during a save; ours, since we hold the lock, whatever their age.
    io::remove_stale_temporaries(io::directory_of(path_), io::name_of(io::temporary_prefix(path_)),
                                 0);
}

// On success the caller owns both the locked descriptor and the temporary's name; on failure both
// are already cleaned up.
std::optional<std::string> EepromFile::write_locked_temporary(const EepromImage& image, int& fd,
                                                              std::string& temporary) {
    // An existing file's mode comes first, then the one set by set_new_file_mode, then the
    // umask's. The choice is kept for later saves.
    if (mode_ == 0) mode_ = new_file_mode_ != 0 ? new_file_mode_ : io::new_file_mode();
    fd = io::create_temporary_beside(path_, temporary, mode_);  // never follows a planted link
    if (fd < 0) return error_text("cannot write EEPROM file", path_);
    bool ok = io::write_all(fd, image.data(), image.size());
    // fchmod is not subject to the umask, so the file gets exactly mode_.
    ok = ok && ::fchmod(fd, mode_) == 0;
    // The data reaches the disk before the name does; otherwise a crash after the rename could
    // leave the name on an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // The new file is locked before it takes the name, so the lock never lapses.
    ok = ok && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!ok) {
        std::string e = error_text("cannot write EEPROM file", path_);
        ::unlink(temporary.c_str());
        ::close(fd);
        return e;
    }
    return std::nullopt;
}

// Called once the new file has its final name. Closing the old descriptor drops the lock on the
// replaced inode, while the new one is already locked.
void EepromFile::adopt(int fd) {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = fd;
}

std::optional<std::string> EepromFile::create(EepromImage& image) {
    image = factory_eeprom_image();
    int fd = -1;
    std::string temporary;
    if (auto e = write_locked_temporary(image, fd, temporary)) return e;
    // link() fails where another session created the file meanwhile: then that one is used.
    const bool linked = ::link(temporary.c_str(), path_.c_str()) == 0;
    // Kept because the unlink may change errno. That unlink also brings a newly linked file back
    // to the single name load_existing insists on.
    const int link_errno = errno;
    ::unlink(temporary.c_str());
    if (!linked) {
        ::close(fd);
        if (link_errno != EEXIST) {
            errno = link_errno;
            return error_text("cannot create EEPROM file", path_);
        }
        // Another session won the race: its contents overwrite the factory image, after the usual
        // checks and locking.
        return load_existing(image);
    }
    adopt(fd);
    // Makes the new name itself survive a crash. If this fails an error is returned, though the
    // file is in place and locked.
    if (!io::fsync_directory(io::directory_of(path_)))
        return error_text("cannot sync the directory of EEPROM file", path_);
    return std::nullopt;
}

std::optional<std::string> EepromFile::save(const EepromImage& image) {
    int fd = -1;
    std::string temporary;
    if (auto e = write_locked_temporary(image, fd, temporary)) return e;
    // rename replaces the old file in one step, so a reader of the path finds either the old image
    // or the new one. On failure the old file and its lock stay as they were.
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::string e = error_text("cannot write EEPROM file", path_);
        ::unlink(temporary.c_str());
        ::close(fd);
        return e;
    }
    adopt(fd);
    if (!io::fsync_directory(io::directory_of(path_)))
        return error_text("cannot sync the directory of EEPROM file", path_);
    return std::nullopt;
}

}  // namespace printer
