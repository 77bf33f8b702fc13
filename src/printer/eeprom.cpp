#include "printer/eeprom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace printer {

EepromImage factory_eeprom_image() {
    EepromImage e{};
    e[0x02] = 0x00;
    e[0x03] = 0x03;
    e[0x04] = '7';
    e[0x05] = '1';
    e[0x06] = '0';
    e[0x07] = 0x00;
    e[0x12] = 0x00;
    e[0x19] = 0x82;
    e[0x1B] = 0x02;
    e[0x26] = 0x01;
    e[0x27] = 0x00;
    e[0x28] = 0x12;
    e[0x29] = 0x34;
    e[0x2C] = 0x90;
    e[0x2D] = 0x01;
    e[0x2E] = 0x20;
    e[0x2F] = 0x03;
    e[0x6C] = 0x01;
    const char head_id[EE_HEAD_ID_LENGTH] = "HD0714A";
    for (int i = 0; i < EE_HEAD_ID_LENGTH; ++i)
        e[EE_HEAD_ID + i] = static_cast<std::uint8_t>(head_id[i]);
    return e;
}

void Eeprom::write(std::uint8_t address, std::uint8_t value) {
    bytes_[address] = value;
    if (on_change_) on_change_(bytes_);
}

namespace {

std::string error_text(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::optional<std::string> EepromFile::load(EepromImage& image) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) return error_text("cannot open EEPROM file", path_);
        image = factory_eeprom_image();
        return save(image);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return error_text("cannot read EEPROM file", path_);
    }
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(EEPROM_SIZE)) {
        ::close(fd);
        return "EEPROM file " + path_ + " is not a 256-byte EEPROM image (" +
               std::to_string(st.st_size) + " bytes); it was left untouched";
    }
    ssize_t n = ::read(fd, image.data(), image.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(EEPROM_SIZE)) return error_text("cannot read EEPROM file", path_);
    return std::nullopt;
}

std::optional<std::string> EepromFile::save(const EepromImage& image) const {
    const std::string temporary = path_ + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return error_text("cannot write EEPROM file", temporary);
    bool ok = ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::string e = error_text("cannot write EEPROM file", path_);
        ::unlink(temporary.c_str());
        return e;
    }
    return std::nullopt;
}

}  // namespace printer
