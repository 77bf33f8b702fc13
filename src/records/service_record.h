// SPDX-License-Identifier: MIT
// One session's rows in the service record: its start, each EEPROM write committed before the
// printer has it, the backup it made, the commands a technician names, the pages it printed and
// how it ended. Every change is its own committed transaction: a kill at any moment leaves every
// row that was committed, and no part of one that was not.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "records/database.h"

namespace records {

// The record's file in the state directory.
constexpr const char* RECORD_FILE_NAME = "service.sqlite";

// What a session is as it begins.
struct SessionStart {
    std::string id;         // "20261222T150400Z-4711"
    std::string port;       // "virtual", the device, usb:...
    std::string device;     // the device ID's maker and model, or the model the printer named
    std::string model;      // the device ID's model alone, or empty
    std::string serial;     // the device ID's serial number (SN:, SERN:) or description (DES:)
    std::string operation;  // "counter", "eeprom restore", or "screens"
    std::string trace;      // the trace file kept, or empty
};

class ServiceRecord {
  public:
    // The session's row made in the open record. Returns nothing with `error`.
    static std::unique_ptr<ServiceRecord> begin(std::unique_ptr<Database> db,
                                                const SessionStart& start, std::string& error);
    // A write, committed (synced) before it is sent. Returns why it could not be.
    std::optional<std::string> write(int address, int value, std::optional<int> old);
    // The model the printer named when asked, where the port's device ID named none.
    std::optional<std::string> set_model(const std::string& model);
    // The backup made before the session's first write.
    std::optional<std::string> set_backup(const std::string& path);
    // The session's writes undo another session's.
    std::optional<std::string> set_undoes(const std::string& session);
    // A command a technician names ("head cleaning"), with what it did.
    std::optional<std::string> action(const std::string& kind, const std::string& detail = {});
    // A page the virtual printer wrote.
    std::optional<std::string> page(const std::string& file);
    // How the session ended: its status, the reason in words, the signal that stopped it (0).
    std::optional<std::string> end(int status, const std::string& reason, int signal);
    Database& database() { return *db_; }
    // The session's id in the record.
    const std::string& id() const { return id_; }

  private:
    ServiceRecord(std::unique_ptr<Database> db, std::string id);
    std::optional<std::string> update(Statement& s, const std::string& value, const char* what);
    std::optional<std::string> done(Statement& s, const char* what);
    std::unique_ptr<Database> db_;
    std::string id_;
    // Prepared once for the session: a write costs its commit, not a parse.
    Statement write_, model_, backup_, undoes_, action_, page_, end_;
};

}  // namespace records
