#include "session/backups.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "printer/files.h"
#include "session/state_files.h"
#include "terminal/shown_text.h"

namespace session {

namespace {

constexpr unsigned BACKUP_MODE = 0600;
constexpr int NAME_ATTEMPTS = 16;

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
    for (const char c : model.empty() ? std::string("unknown") : model)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    if (attempt > 0) name += "-" + std::to_string(attempt + 1);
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
        const int err =
            printer::write_new_file(path, bytes.data(), bytes.size(), BACKUP_MODE, exists);
        if (err == 0) return path;
        if (exists) continue;  // taken meanwhile
        error = "the EEPROM backup could not be saved: cannot write " + terminal::shown_path(path) +
                ": " + std::strerror(err);
        return std::nullopt;
    }
    error = "the EEPROM backup could not be saved: no free name in " + terminal::shown_path(dir);
    return std::nullopt;
}

}  // namespace session
