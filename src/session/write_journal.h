// Every EEPROM write a session makes, appended to a journal so that a repair can be reviewed
// afterwards.
#pragma once

#include <optional>
#include <string>

namespace host {

// The journal file: one line a write, appended and synced at once.
//   2026-12-22T15:04:05Z port=virtual device="RUVIZ VUDOVO 710" address=2C name=protect-counter-low
//   value=00 old=90
class WriteJournal {
  public:
    WriteJournal(std::string path, std::string port, std::string device_id)
        : path_(std::move(path)), port_(std::move(port)), device_id_(std::move(device_id)) {}
    // Returns an error text when the line could not be written.
    std::optional<std::string> record(int address, int value, std::optional<int> old);
    const std::string& path() const { return path_; }

  private:
    std::string path_, port_, device_id_;
};

}  // namespace host
