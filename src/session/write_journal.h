// SPDX-License-Identifier: MIT
// Every EEPROM write a session makes, appended to a journal so that a repair can be reviewed
// afterwards, and a session's writes found together.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace session {

// A field that a device, a path or a user supplies, as the journal writes it: in double quotes,
// with quotes and backslashes escaped and every byte outside printable ASCII as \xHH, so that
// each record stays one line and no field can forge another.
std::string journal_quoted(const std::string& text);

// This process's session id: its start time (UTC) and process id, "20261222T150500Z-4711".
const std::string& session_id();

// The journal file: one line a write, appended and synced at once.
//   2026-12-22T15:04:05Z session=20261222T150400Z-4711 port="virtual" device="RUVIZ VUDOVO 710"
//   address=2C name=protect-counter-low value=00 old=90 [backup="..."] [undoes="..."]
// The line of a write is on disk before the write is sent on: the journal covers the EEPROM
// even when the session is killed between the two. A line whose write then never landed is the
// only trace of such a kill and harms nothing.
class WriteJournal {
  public:
    WriteJournal(std::string path, std::string port, std::string device_id)
        : path_(std::move(path)), port_(std::move(port)), device_id_(std::move(device_id)) {}
    // The record line of one write, without its newline.
    std::string line(int address, int value, std::optional<int> old) const;
    // Returns an error text when the line could not be written.
    std::optional<std::string> record(int address, int value, std::optional<int> old);
    const std::string& path() const { return path_; }
    void set_device_id(std::string id) { device_id_ = std::move(id); }
    // The backup of the printer's EEPROM made before the session's first write: named on every
    // line, so that the session's writes can be undone from it.
    void set_backup(std::string path) { backup_ = std::move(path); }
    // The session's writes undo another session's: named on every line, so that an undo that
    // was stopped is finished by the next, not undone by it.
    void set_undoes(std::string session) { undoes_ = std::move(session); }
    // The call that puts a line on the disk (fsync by default): a test sees it made.
    void set_sync(std::function<int(int fd)> sync) { sync_ = std::move(sync); }

  private:
    std::string path_, port_, device_id_, backup_, undoes_;
    std::function<int(int fd)> sync_;
};

}  // namespace session
