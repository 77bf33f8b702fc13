// SPDX-License-Identifier: MIT
#include "records/service_record.h"

#include "records/eeprom_map.h"

namespace records {

std::unique_ptr<ServiceRecord> ServiceRecord::begin(std::unique_ptr<Database> db,
                                                    const SessionStart& s, std::string& error) {
    Statement insert(db->handle(),
                     "INSERT INTO sessions(id, started, port, device, model, serial, operation, "
                     "trace) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // A process's id is its start and pid; a second session in one process (a test's) takes
    // the next free suffix.
    std::string id = s.id;
    for (int n = 2;; ++n) {
        insert.reset();
        insert.bind(1, id).bind(2, utc_now()).bind(3, s.port).bind(4, s.device).bind(5, s.model);
        insert.bind(6, s.serial).bind(7, s.operation);
        if (s.trace.empty())
            insert.bind(8, std::optional<int>());
        else
            insert.bind(8, s.trace);
        const int rc = insert.step();
        if (rc == SQLITE_DONE) break;
        if (sqlite3_extended_errcode(db->handle()) != SQLITE_CONSTRAINT_PRIMARYKEY || n > 1000) {
            error = db->error_text("the session's row could not be written");
            return nullptr;
        }
        id = s.id + "." + std::to_string(n);
    }
    return std::unique_ptr<ServiceRecord>(new ServiceRecord(std::move(db), id));
}

std::optional<std::string> ServiceRecord::write(int address, int value, std::optional<int> old) {
    // One statement, one transaction, one sync of the log (synchronous=FULL): on the disk
    // before the frame's last byte goes.
    Statement insert(db_->handle(),
                     "INSERT INTO writes(session, time, address, value, old, name) "
                     "VALUES (?, ?, ?, ?, ?, ?)");
    insert.bind(1, id_).bind(2, utc_now()).bind(3, std::int64_t{address});
    insert.bind(4, std::int64_t{value}).bind(5, old).bind(6, eeprom_address_name(address));
    if (insert.step() != SQLITE_DONE) return db_->error_text("the write could not be recorded");
    return std::nullopt;
}

std::optional<std::string> ServiceRecord::update(const char* sql, const std::string& value,
                                                 const char* what) {
    Statement s(db_->handle(), sql);
    s.bind(1, value).bind(2, id_);
    if (s.step() != SQLITE_DONE) return db_->error_text(what);
    return std::nullopt;
}

std::optional<std::string> ServiceRecord::set_model(const std::string& model) {
    return update("UPDATE sessions SET model = ? WHERE id = ?", model,
                  "the printer's name could not be recorded");
}

std::optional<std::string> ServiceRecord::set_backup(const std::string& path) {
    return update("UPDATE sessions SET backup = ? WHERE id = ?", path,
                  "the backup could not be recorded");
}

std::optional<std::string> ServiceRecord::set_undoes(const std::string& session) {
    return update("UPDATE sessions SET undoes = ? WHERE id = ?", session,
                  "the session undone could not be recorded");
}

std::optional<std::string> ServiceRecord::action(const std::string& kind,
                                                 const std::string& detail) {
    Statement s(db_->handle(),
                "INSERT INTO actions(session, time, kind, detail) VALUES (?, ?, ?, ?)");
    s.bind(1, id_).bind(2, utc_now()).bind(3, kind).bind(4, detail);
    if (s.step() != SQLITE_DONE) return db_->error_text("the command could not be recorded");
    return std::nullopt;
}

std::optional<std::string> ServiceRecord::page(const std::string& file) {
    Statement s(db_->handle(), "INSERT INTO pages(session, time, file) VALUES (?, ?, ?)");
    s.bind(1, id_).bind(2, utc_now()).bind(3, file);
    if (s.step() != SQLITE_DONE) return db_->error_text("the page could not be recorded");
    return std::nullopt;
}

std::optional<std::string> ServiceRecord::end(int status, const std::string& reason, int signal) {
    Statement s(db_->handle(),
                "UPDATE sessions SET ended = ?, status = ?, reason = ?, signal = ? WHERE id = ?");
    s.bind(1, utc_now()).bind(2, std::int64_t{status}).bind(3, reason);
    s.bind(4, signal != 0 ? std::optional<int>(signal) : std::nullopt).bind(5, id_);
    if (s.step() != SQLITE_DONE) return db_->error_text("the session's end could not be recorded");
    return std::nullopt;
}

}  // namespace records
