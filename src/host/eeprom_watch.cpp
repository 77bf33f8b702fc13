/*
 * Passes LPT1 traffic through to the inner device and keeps a journal of the EEPROM writes found
 * in it. Printed bytes feed an interpreter, which calls back with each write it recognises; status
 * reads and control writes feed a sniffer that puts the printer's replies together. Both paths
 * meet in a table of known values: a reply to an EEPROM read fills it, and a later write to the
 * same address takes its old value from it. The inner device is always served first, so a journal
 * line follows the byte it describes, and a journal failure is reported without holding back the
 * write.
 */
#include "host/eeprom_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "commands/frames.h"
#include "link/lpt_registers.h"
#include "link/reply.h"

namespace host {

namespace {

// Both ends are included, so a one-byte entry has first equal to last.
struct AddressName {
    int first, last;
    const char* name;
};
// The EEPROM map as the program knows it.
constexpr AddressName EEPROM_NAMES[] = {
    {vudovo::EE_DESTINATION, vudovo::EE_DESTINATION, "destination"},
    {vudovo::EE_MODEL_NUMBER_LENGTH, vudovo::EE_MODEL_NUMBER_LENGTH, "model-number-length"},
    {vudovo::EE_MODEL_NUMBER, vudovo::EE_MODEL_NUMBER + 3, "model-number"},
    {vudovo::EE_DESTINATION_CLEARED_FIRST, vudovo::EE_DESTINATION_CLEARED_LAST,
     "destination-record"},
    {vudovo::EE_BID_ADJUSTMENT, vudovo::EE_BID_ADJUSTMENT, "bi-d-adjustment"},
    {vudovo::EE_DESTINATION_VARIANT, vudovo::EE_DESTINATION_VARIANT, "destination-variant"},
    {vudovo::EE_DESTINATION_CHANGE_1B, vudovo::EE_DESTINATION_CHANGE_1B, "destination-record"},
    {vudovo::EE_DESTINATION_CHANGED, vudovo::EE_DESTINATION_CHANGED, "destination-changed-flag"},
    {vudovo::EE_INK_CHARGE_FLAG, vudovo::EE_INK_CHARGE_FLAG + 1, "initial-ink-charge-flag"},
    {vudovo::EE_INK_COUNTER, vudovo::EE_INK_COUNTER + 1, "ink-counter"},
    {vudovo::EE_PROTECT_COUNTER, vudovo::EE_PROTECT_COUNTER, "protect-counter-low"},
    {vudovo::EE_PROTECT_COUNTER + 1, vudovo::EE_PROTECT_COUNTER + 1, "protect-counter-high"},
    {vudovo::EE_PROTECTION_COUNTER, vudovo::EE_PROTECTION_COUNTER + 1, "protection-counter"},
    {vudovo::EE_DESTINATION_CHANGE_6C, vudovo::EE_DESTINATION_CHANGE_6C, "destination-record"},
};

// These 12 characters are followed by two hex digits of address and two of data.
constexpr std::string_view EEPROM_REPLY = "@BDC PS\r\nEE:";

}  // namespace

// The first range that contains the address wins. An address outside all of them gives an empty
// text, which the journal shows as "-".
std::string eeprom_address_name(int address) {
    for (const auto& n : EEPROM_NAMES) {
        if (address >= n.first && address <= n.last) return n.name;
    }
    return {};
}

std::optional<std::string> WriteJournal::record(int address, int value, std::optional<int> old) {
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    char line[512];
    const std::string name = eeprom_address_name(address);
    int n =
        std::snprintf(line, sizeof line, "%s port=%s device=\"%s\" address=%02X name=%s value=%02X",
                      when, port_.c_str(), device_id_.c_str(), address & 0xFF,
                      name.empty() ? "-" : name.c_str(), value & 0xFF);
    // The old value is left out when the session has neither read nor written this address, so a
    // line without old= means unknown and not zero.
    if (old)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " old=%02X",
                           *old & 0xFF);
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "\n");
    // O_APPEND puts each line at the end of the file even if another process is writing to it too.
    // O_NOFOLLOW makes the open fail where the path is a symbolic link, and the mode 0600 counts
    // only when the file is created.
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot write the EEPROM journal " + path_ + ": " + std::strerror(errno);
    const std::size_t length = std::strlen(line);
    // A short write counts as a failure, and the sync is tried only after a full one.
    const bool ok = ::write(fd, line, length) == static_cast<ssize_t>(length) && ::fsync(fd) == 0;
    // Saved before the close, which may change errno.
    const int err = errno;
    ::close(fd);
    if (!ok) return "cannot write the EEPROM journal " + path_ + ": " + std::strerror(err);
    return std::nullopt;
}

std::uint8_t EepromWatch::bios_print(std::uint8_t byte, machine::ForwardPath path) {
    const std::uint8_t status = inner_.bios_print(byte, path);
    // A byte that timed out was not taken by the printer. Feeding it would put the interpreter out
    // of step, and a repeat of the byte would be counted twice.
    if (!(status & lpt::BIOS_TIMEOUT)) interpreter_.feed(byte);
    return status;
}

std::uint8_t EepromWatch::read_register(int offset) {
    const std::uint8_t v = inner_.read_register(offset);
    // The sniffer needs the status values as the program saw them, since the replies come in
    // through that register.
    if (offset == lpt::STATUS) sniffer_.status_read(v);
    return v;
}

void EepromWatch::write_register(int offset, std::uint8_t value) {
    inner_.write_register(offset, value);
    if (offset != lpt::CONTROL) return;
    std::string reply;
    if (!sniffer_.control_written(value, reply)) return;
    // "@BDC PS\r\nEE:aadd;": what the printer holds at aa.
    if (reply.size() >= EEPROM_REPLY.size() + 4 &&
        reply.compare(0, EEPROM_REPLY.size(), EEPROM_REPLY) == 0) {
        const std::size_t p = EEPROM_REPLY.size();
        const int digits[4] = {
            vudovo::hex_digit_value(reply[p]), vudovo::hex_digit_value(reply[p + 1]),
            vudovo::hex_digit_value(reply[p + 2]), vudovo::hex_digit_value(reply[p + 3])};
        // For "EE:2C90;" the digits are 2, 12, 9 and 0, which gives address 44 (2C) and value 144
        // (90).
        const int a = digits[0] * 16 + digits[1];
        const int v = digits[2] * 16 + digits[3];
        // A character that is not a hex digit gives a negative value. The entry is stored only
        // when all four are good, which also keeps the index within 0 to 255.
        if (digits[0] >= 0 && digits[1] >= 0 && digits[2] >= 0 && digits[3] >= 0) known_[a] = v;
    }
}

void EepromWatch::eeprom_write(std::uint8_t address, std::uint8_t value) {
    // The journal line comes before the update, so that old= shows the value being replaced.
    if (auto e = journal_.record(address, value, known_[address]); e && on_error_) on_error_(*e);
    // Updated even when the journal failed, because the printer already has the byte and the next
    // write's old value must match it.
    known_[address] = value;
}

}  // namespace host
