// SPDX-License-Identifier: MIT
#include "io/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "io/files.h"
#include "io/paths.h"
#include "io/shown_text.h"

namespace io {

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) {
    setp(buffer_, buffer_ + sizeof buffer_);
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int DescriptorBuffer::sync() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    if (n == 0) return 0;
    const bool ok = write_all(fd_, pbase(), n);
    setp(buffer_, buffer_ + sizeof buffer_);  // what failed is not tried again
    return ok ? 0 : -1;
}

TraceFile::~TraceFile() {
    stream_.reset();
    buffer_.reset();  // its last bytes out before the descriptor closes
    if (fd_ >= 0) ::close(fd_);
}

void TraceFile::discard() {
    stream_.reset();
    buffer_.reset();
    if (fd_ < 0) return;
    // Removed only while the name is still the file this session made and nothing was in it.
    struct stat open_st {
    }, named{};
    if (made_ && ::fstat(fd_, &open_st) == 0 && open_st.st_size == 0 &&
        ::lstat(path_.c_str(), &named) == 0 && named.st_dev == open_st.st_dev &&
        named.st_ino == open_st.st_ino)
        ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::optional<std::string> TraceFile::check(const std::string& path) {
    path_ = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return "--trace " + shown_path(path) + ": " + std::strerror(errno);
        if (std::string e = creatable_file(path, "trace file"); !e.empty()) return e;
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode))
        return "--trace " + shown_path(path) + " is a symbolic link; give the file it names";
    if (S_ISDIR(st.st_mode)) return "--trace " + shown_path(path) + " is a directory; give a file";
    if (S_ISREG(st.st_mode)) {
        // Only a trace of ours is replaced: never a page, a dump, a journal or a user's file.
        std::string first(std::string_view(TRACE_HEADER).size() + 1, '\0');
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const ssize_t n = fd < 0 ? -1 : ::read(fd, first.data(), first.size());
        if (fd >= 0) ::close(fd);
        const bool is_trace =
            n == static_cast<ssize_t>(first.size()) && first == std::string(TRACE_HEADER) + "\n";
        if (!is_trace && st.st_size != 0)
            return "--trace " + shown_path(path) +
                   " exists and is not a trace of this program; it is left as it is. Give a "
                   "new file, or remove it first";
        if (::access(path.c_str(), W_OK) != 0)
            return "--trace " + shown_path(path) + ": " + std::strerror(errno);
        checked_ = st;
        return std::nullopt;
    }
    // A trace goes to a file, a FIFO or a terminal: a disk or any other device would have its
    // first bytes written over, and a socket cannot be opened as a file.
    if (S_ISSOCK(st.st_mode))
        return "--trace " + shown_path(path) +
               " is a UNIX socket; give a file, a FIFO or a terminal";
    if (S_ISBLK(st.st_mode))
        return "--trace " + shown_path(path) +
               " is a block device; give a file, a FIFO or a terminal";
    // A FIFO or a terminal: opened now, without waiting for a reader that may never come.
    fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ >= 0 && S_ISCHR(st.st_mode) && ::isatty(fd_) == 0) {
        ::close(fd_);
        fd_ = -1;
        return "--trace " + shown_path(path) +
               " is a device, not a terminal; give a file, a FIFO or a terminal";
    }
    if (fd_ < 0) {
        if (errno == ENXIO)
            return "--trace " + shown_path(path) +
                   " is a FIFO with no reader; start the reader first (cat " + shown_path(path) +
                   ")";
        return "--trace " + shown_path(path) + ": " + std::strerror(errno);
    }
    // From here on writes wait for the reader, as a file's do for the disk.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return std::nullopt;
}

std::optional<std::string> TraceFile::open() {
    if (fd_ < 0) {
        // Checked: a new file, or a trace of ours to replace. What is opened is what was
        // checked: never through a link, never a file put there since.
        const char* path = path_.c_str();
        if (!checked_) {
            fd_ = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd_ < 0 && errno == EEXIST)
                return "--trace " + shown_path(path_) +
                       " was made by someone else meanwhile; it is left as it is";
            made_ = fd_ >= 0;
        } else {
            fd_ = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat st {};
            if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) ||
                             st.st_dev != checked_->st_dev || st.st_ino != checked_->st_ino)) {
                ::close(fd_);
                fd_ = -1;
                return "--trace " + shown_path(path_) +
                       " was replaced meanwhile; it is left as it is";
            }
            if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
                const int err = errno;
                ::close(fd_);
                fd_ = -1;
                return "cannot write trace file " + shown_path(path_) + ": " + std::strerror(err);
            }
        }
        if (fd_ < 0)
            return "cannot write trace file " + shown_path(path_) + ": " + std::strerror(errno);
    }
    buffer_ = std::make_unique<DescriptorBuffer>(fd_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    return std::nullopt;
}

}  // namespace io
