// SPDX-License-Identifier: MIT
// The virtual printer's 256-byte EEPROM, its factory image, and its file store. The store
// writes a temporary file and renames it over the old one, so a crash never leaves a torn file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace printer {

constexpr std::size_t EEPROM_SIZE = 256;
using EepromImage = std::array<std::uint8_t, EEPROM_SIZE>;

// Factory image. The addresses the service program touches:
//   02h destination code 0 (World)         03h model number length 3
//   04h-07h model number "710" 00           12h Bi-D adjustment at 20 IPS, signed (0)
//   19h destination variant 82h              1Bh 02h          1Dh 00h
//   26h-27h initial ink charge flag 01 00 (charged; 00 00 makes the printer charge at power-on)
//   28h-29h ink counter 3412h (low first)    2Ch-2Dh protect counter 400 (90h, 01h, low first)
//   2Eh-2Fh protection counter 0320h         6Ch 01h
//   F0h-F7h head ID "HD0714A" 00, printed by the head ID item
EepromImage factory_eeprom_image();

constexpr int EE_HEAD_ID = 0xF0;
constexpr int EE_HEAD_ID_LENGTH = 8;

class Eeprom {
  public:
    Eeprom() : bytes_(factory_eeprom_image()) {}
    explicit Eeprom(const EepromImage& image) : bytes_(image) {}

    std::uint8_t read(std::uint8_t address) const { return bytes_[address]; }
    void write(std::uint8_t address, std::uint8_t value);
    const EepromImage& image() const { return bytes_; }
    // Called after every change, with the new image.
    void on_change(std::function<void(const EepromImage&)> f) { on_change_ = std::move(f); }

  private:
    EepromImage bytes_;
    std::function<void(const EepromImage&)> on_change_;
};

// The file that keeps an EEPROM from one run to the next, held under an exclusive flock for as
// long as the object lives, so that two sessions never write one file. A symlink is followed
// once, at open: its target is the file written. Each save writes a new file beside the target
// (mkstemp, the target's mode), fsyncs it and the directory, and renames it into place, so a
// crash leaves one whole image; the lock moves to the new file before the rename.
class EepromFile {
  public:
    explicit EepromFile(std::string path) : given_(std::move(path)), path_(given_) {}
    ~EepromFile();
    EepromFile(const EepromFile&) = delete;
    EepromFile& operator=(const EepromFile&) = delete;

    // Opens, locks and loads the image; a missing file is created from the factory image.
    // Returns an error text: not a regular file, read-only, of the wrong size (left untouched),
    // or in use by another process.
    std::optional<std::string> load(EepromImage& image);
    // Saves atomically. Returns an error text.
    std::optional<std::string> save(const EepromImage& image);
    // The file written: the symlink's target where the path given was a symlink.
    const std::string& path() const { return path_; }
    // The permission bits a file this makes gets (0600 in the program's private state
    // directory); 0: what the umask gives. An existing file keeps its own.
    void set_new_file_mode(unsigned mode) { new_file_mode_ = mode; }

  private:
    std::optional<std::string> load_existing(EepromImage& image);
    std::optional<std::string> create(EepromImage& image);
    std::optional<std::string> lock_and_read(EepromImage& image);
    std::optional<std::string> write_locked_temporary(const EepromImage& image, int& fd,
                                                      std::string& temporary);
    void adopt(int fd);
    void remove_stale_temporaries() const;

    std::string given_;
    std::string path_;
    int lock_fd_ = -1;
    unsigned mode_ = 0;  // permission bits of the file, kept across saves; 0: from the umask
    unsigned new_file_mode_ = 0;
};

// The process that holds a lock on the file behind `fd`, as "pid (name)", or empty.
std::string lock_holder(int fd);
// The same from /proc/locks' text for the file (device major:minor, inode), the holder's name
// from `comm_of(pid)` (its /proc/PID/comm), shown as text.
std::string lock_holder_in(const std::string& proc_locks, unsigned dev_major, unsigned dev_minor,
                           unsigned long ino, const std::function<std::string(long)>& comm_of);

}  // namespace printer
