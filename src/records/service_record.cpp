// SPDX-License-Identifier: MIT
#include "records/service_record.h"

#include "records/eeprom_map.h"

namespace records {

std::unique_ptr<ServiceRecord> ServiceRecord::begin(std::unique_ptr<Database> db,
                                                    const SessionStart& s, std::string& error) {
    // Its place in the record's order: after every session recorded here before it, whatever
    // the clock says.
    Statement insert(db->handle(),
                     "INSERT INTO sessions(id, started, port, device, model, serial, operation, "
                     "trace, sequence) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                     "(SELECT coalesce(max(sequence), 0) + 1 FROM sessions))");
    // A process's id is its start and pid; a second session in one process (a test's) takes
    // the next free suffix.
    std::string id = s.id;
    for (int n = 2;; ++n) {
        insert.reset();
        insert.bind(1, id).bind(2, utc_now()).bind(3, s.port).bind(4, s.device).bind(5, s.model);
        insert.bind(6, s.serial).bind(7, s.operation).bind_text_or_null(8, s.trace);
        const int rc = insert.step();
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_CONSTRAINT_PRIMARYKEY || n > 1000) {
            error = db->error_text("the session's row could not be written");
            return nullptr;
        }
        id = s.id + "." + std::to_string(n);
    }
    std::unique_ptr<ServiceRecord> r(new ServiceRecord(std::move(db), id));
    for (const Statement* st :
         {&r->write_, &r->model_, &r->backup_, &r->undoes_, &r->action_, &r->page_, &r->end_}) {
        if (!st->ok()) {
            error = r->db_->error_text("the session's statements could not be prepared");
            return nullptr;
        }
    }
    return r;
}

ServiceRecord::ServiceRecord(std::unique_ptr<Database> db, std::string id)
    : db_(std::move(db)),
      id_(std::move(id)),
      write_(db_->handle(),
             "INSERT INTO writes(session, time, address, value, old, name) "
             "VALUES (?, ?, ?, ?, ?, ?)"),
      model_(db_->handle(), "UPDATE sessions SET model = ? WHERE id = ?"),
      backup_(db_->handle(), "UPDATE sessions SET backup = ? WHERE id = ?"),
      undoes_(db_->handle(), "UPDATE sessions SET undoes = ? WHERE id = ?"),
      action_(db_->handle(),
              "INSERT INTO actions(session, time, kind, detail) VALUES (?, ?, ?, ?)"),
      page_(db_->handle(), "INSERT INTO pages(session, time, file) VALUES (?, ?, ?)"),
      end_(db_->handle(),
           "UPDATE sessions SET ended = ?, status = ?, reason = ?, signal = ? WHERE id = ?") {}

std::optional<std::string> ServiceRecord::done(Statement& s, const char* what) {
    const int rc = s.step();
    std::optional<std::string> e;
    if (rc != SQLITE_DONE) e = db_->error_text(what);
    s.reset();
    return e;
}

std::optional<std::string> ServiceRecord::write(int address, int value, std::optional<int> old) {
    // One statement, one transaction, one sync (synchronous=FULL): on the disk before the
    // frame's last byte goes.
    write_.bind(1, id_).bind(2, utc_now()).bind(3, std::int64_t{address});
    write_.bind(4, std::int64_t{value}).bind(5, old).bind(6, eeprom_address_name(address));
    return done(write_, "the write could not be recorded");
}

std::optional<std::string> ServiceRecord::update(Statement& s, const std::string& value,
                                                 const char* what) {
    s.bind(1, value).bind(2, id_);
    return done(s, what);
}

std::optional<std::string> ServiceRecord::set_model(const std::string& model) {
    return update(model_, model, "the printer's name could not be recorded");
}

std::optional<std::string> ServiceRecord::set_backup(const std::string& path) {
    return update(backup_, path, "the backup could not be recorded");
}

std::optional<std::string> ServiceRecord::set_undoes(const std::string& session) {
    return update(undoes_, session, "the session undone could not be recorded");
}

std::optional<std::string> ServiceRecord::action(const std::string& kind,
                                                 const std::string& detail) {
    action_.bind(1, id_).bind(2, utc_now()).bind(3, kind).bind(4, detail);
    return done(action_, "the command could not be recorded");
}

std::optional<std::string> ServiceRecord::page(const std::string& file) {
    page_.bind(1, id_).bind(2, utc_now()).bind(3, file);
    return done(page_, "the page could not be recorded");
}

std::optional<std::string> ServiceRecord::end(int status, const std::string& reason, int signal) {
    end_.bind(1, utc_now()).bind(2, std::int64_t{status}).bind(3, reason);
    end_.bind(4, signal != 0 ? std::optional<int>(signal) : std::nullopt).bind(5, id_);
    return done(end_, "the session's end could not be recorded");
}

}  // namespace records
