#include "host/backup.h"

#include <cctype>
#include <ctime>
#include <filesystem>

#include "machine/machine.h"
#include "operations/dump_file.h"
#include "operations/operations.h"
#include "session/state_files.h"

namespace host {

namespace {

std::string file_name(const std::string& model, int attempt) {
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y%m%dT%H%M%SZ", &utc);
    std::string name = when;
    name += '-';
    for (const char c : model.empty() ? std::string("unknown") : model)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    if (attempt > 0) name += "-" + std::to_string(attempt + 1);
    return name + ".bin";
}

}  // namespace

std::optional<std::string> back_up_eeprom(session::Session& session,
                                          const std::function<void(int)>& progress,
                                          std::string& error, int& status) {
    operations::EepromBytes bytes{};
    std::string model;
    {
        operations::OperationKeys keys;
        machine::Machine pc(session.clock(), keys, &session.lpt1());
        session::StopGuard& guard = session.guard();
        pc.set_wait_observer([&](machine::WaitKind kind) {
            if (kind != machine::WaitKind::Printer) session.flush_port();
            guard.check();
        });
        status = operations::read_eeprom_image(&session.reply_channel(), pc, bytes, model, progress,
                                               error);
    }
    if (status != 0) {
        error = "the EEPROM backup could not be read: " + error;
        return std::nullopt;
    }
    auto path = save_backup(session, bytes, model, error);
    if (!path) status = session::SETUP_STATUS;
    return path;
}

std::optional<std::string> save_backup(session::Session& session,
                                       const operations::EepromBytes& bytes,
                                       const std::string& model, std::string& error) {
    session.name_device(model);
    const std::string dir = session::backup_directory();
    if (std::string e = session::make_directories(dir); !e.empty()) {
        error = "the EEPROM backup could not be saved: " + e;
        return std::nullopt;
    }
    constexpr unsigned BACKUP_MODE = 0600;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = dir + "/" + file_name(model, attempt);
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) continue;
        if (auto e = operations::write_dump(path, bytes, BACKUP_MODE)) {
            if (std::filesystem::exists(path, ec)) continue;  // taken meanwhile
            error = "the EEPROM backup could not be saved: " + *e;
            return std::nullopt;
        }
        session.set_backup(path);
        return path;
    }
    error = "the EEPROM backup could not be saved: no free name in " + dir;
    return std::nullopt;
}

}  // namespace host
