// SPDX-License-Identifier: MIT
#include "session/write_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "io/files.h"
#include "io/trace.h"
#include "records/eeprom_map.h"

namespace session {

namespace {

// The result must fit 32 bytes with its terminator; the longest format used here gives 20
// characters.
std::string utc_time(const char* format) {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

}  // namespace

std::string journal_quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x" + io::hex_byte(c);
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

const std::string& session_id() {
    // Built once, on the first call, and then fixed, so all lines of a process carry the same id
    // even as their own times advance.
    static const std::string id =
        utc_time("%Y%m%dT%H%M%SZ") + "-" + std::to_string(static_cast<long>(::getpid()));
    return id;
}

std::string WriteJournal::line(int address, int value, std::optional<int> old) const {
    const std::string name = records::eeprom_address_name(address);
    std::string s = utc_time("%Y-%m-%dT%H:%M:%SZ") + " session=" + session_id() +
                    " port=" + journal_quoted(port_) + " device=" + journal_quoted(device_id_) +
                    " address=" + io::hex_byte(address) + " name=" + (name.empty() ? "-" : name) +
                    " value=" + io::hex_byte(value);
    if (old) s += " old=" + io::hex_byte(*old);
    if (!backup_.empty()) s += " backup=" + journal_quoted(backup_);
    if (!undoes_.empty()) s += " undoes=" + journal_quoted(undoes_);
    return s;
}

std::optional<std::string> WriteJournal::record(int address, int value, std::optional<int> old) {
    std::string text = line(address, value, old) + "\n";
    int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot write the EEPROM journal " + path_ + ": " + std::strerror(errno);
    // A session killed while writing its line leaves it torn: this record starts a line of its
    // own all the same.
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 &&
        last != '\n')
        text.insert(text.begin(), '\n');
    const bool ok =
        io::write_all(fd, text.data(), text.size()) && (sync_ ? sync_(fd) : ::fsync(fd)) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) return "cannot write the EEPROM journal " + path_ + ": " + std::strerror(err);
    return std::nullopt;
}

}  // namespace session
