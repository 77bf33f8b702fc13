#include "operations/dump_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

std::optional<std::string> read_dump(const std::string& path, EepromBytes& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "cannot read " + path + ": " + std::strerror(errno);
    char extra = 0;
    ssize_t n = ::read(fd, bytes.data(), bytes.size());
    const bool longer = n == static_cast<ssize_t>(bytes.size()) && ::read(fd, &extra, 1) > 0;
    ::close(fd);
    if (n != static_cast<ssize_t>(bytes.size()) || longer)
        return path + " is not a 256-byte EEPROM dump";
    return std::nullopt;
}

std::optional<std::string> write_dump(const std::string& path, const EepromBytes& bytes) {
    // A new file, never over one that is there: a dump is a record of the printer.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + path + ": " + std::strerror(errno);
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                    ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return "cannot write " + path + ": " + std::strerror(err);
    }
    return std::nullopt;
}

}  // namespace host
