// The backups of a real printer's EEPROM, made before a session's first write so that the
// session can be undone: files of the dump format in the state directory's backups/, named by
// the time (UTC) and the model, mode 0600, written whole and never over a file.
#pragma once

#include <optional>
#include <string>

#include "printer/eeprom.h"

namespace session {

// "20261224T101500Z-RUVIZ_VUDOVO_710.bin", "-2.bin" and on for a name taken in the same second:
// the model's letters, digits and dashes kept, anything else as "_".
std::string backup_file_name(const std::string& utc_time, const std::string& model, int attempt);
// Saves the bytes as a new backup: its path, or nothing with `error`.
std::optional<std::string> save_backup(const printer::EepromImage& bytes, const std::string& model,
                                       std::string& error);

}  // namespace session
