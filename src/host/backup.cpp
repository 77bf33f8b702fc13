#include "host/backup.h"

#include "machine/machine.h"
#include "operations/dump_file.h"
#include "operations/operations.h"
#include "session/backups.h"

namespace host {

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
    auto path = session::save_backup(bytes, model, error);
    if (path) session.set_backup(*path);
    return path;
}

}  // namespace host
