// SPDX-License-Identifier: MIT
// The backups of a real printer's EEPROM, made before a session's first write so that the
// session can be undone: files of the dump format in the state directory's backups/, named by
// the time (UTC) and the model, mode 0600, written whole and never over a file.
#pragma once

#include <sys/stat.h>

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

// What a backup the journal names is, before a byte of it is read.
enum class BackupState {
    Good,        // a regular 256-byte file of this user's, directly inside the backups directory
    Missing,     // not there (removed)
    Outside,     // a path that is not a backup's name directly inside the backups directory
    NotRegular,  // a symbolic link, a directory, a FIFO, a device
    WrongSize,   // not 256 bytes: damaged, or no backup
    OtherOwner,  // another user's file
    Linked,      // a file with a second name (a hard link): not one this program made
    // The backups directory is not a directory of its own (a symbolic link, another file):
    // nothing in it is read.
    DirectoryNotOwn,
};
// Why a backup in that state cannot be read, for a message; empty for Good.
std::string backup_state_text(BackupState state);
// Whether a name is one a backup gets (backup_file_name's letters, ending in .bin, no dot first).
bool is_backup_name(const std::string& name);
// The state of the backup at `path`, the directory being `dir`: looked at without following a
// link and without opening anything. `st` is what lstat said of it, where it is there.
BackupState backup_state(const std::string& dir, const std::string& path,
                         struct stat* st = nullptr);
// Reads a backup the journal names: only a Good one, opened relative to the directory without
// following a link, checked again with fstat before a byte is read. Returns an error text.
std::optional<std::string> read_backup(const std::string& dir, const std::string& path,
                                       printer::EepromImage& bytes);

}  // namespace session
