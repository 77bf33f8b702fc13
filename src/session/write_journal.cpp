#include "session/write_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "session/eeprom_map.h"

namespace host {

std::optional<std::string> WriteJournal::record(int address, int value, std::optional<int> old) {
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    char line[512];
    const std::string name = eeprom_address_name(address);
    int n =
        std::snprintf(line, sizeof line, "%s port=%s device=\"%s\" address=%02X name=%s value=%02X",
                      when, port_.c_str(), device_id_.c_str(), address & 0xFF,
                      name.empty() ? "-" : name.c_str(), value & 0xFF);
    if (old)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " old=%02X",
                           *old & 0xFF);
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "\n");
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot write the EEPROM journal " + path_ + ": " + std::strerror(errno);
    const std::size_t length = std::strlen(line);
    const bool ok = ::write(fd, line, length) == static_cast<ssize_t>(length) && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) return "cannot write the EEPROM journal " + path_ + ": " + std::strerror(err);
    return std::nullopt;
}

}  // namespace host
