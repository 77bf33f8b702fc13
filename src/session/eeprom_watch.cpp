// SPDX-License-Identifier: MIT
#include "session/eeprom_watch.h"

#include <string_view>
#include <utility>

#include "commands/frames.h"
#include "io/trace.h"
#include "link/reply.h"
#include "lpt/registers.h"
#include "machine/machine.h"

namespace session {

namespace {

constexpr std::string_view EEPROM_REPLY = "@BDC PS\r\nEE:";

}  // namespace

std::uint8_t EepromWatch::bios_print(std::uint8_t byte, machine::ForwardPath path) {
    // Interpreted before it goes on: the last byte of a write frame has its record on disk
    // before the printer (or the virtual printer's file) has the write. The program never sends
    // a byte twice, so one that the printer does not take is still the stream's next byte.
    interpreter_.feed(byte);
    if (!withheld_.empty()) {
        // The record could not take the write: its frame's last byte is not sent, and an nInit
        // pulse makes the printer drop the frame begun, so that no later byte completes it.
        inner_.write_register(lpt::CONTROL, lpt::CONTROL_COMPAT_IDLE & ~lpt::CONTROL_NINIT);
        inner_.write_register(lpt::CONTROL, lpt::CONTROL_COMPAT_IDLE);
        throw machine::ProgramExit{WITHHELD_STATUS, withheld_, io::Reason::NotRecorded};
    }
    const std::optional<Write> write = std::exchange(completing_, std::nullopt);
    const char* command = std::exchange(commanding_, nullptr);
    const std::uint8_t status = inner_.bios_print(byte, path);
    if ((status & lpt::BIOS_TIMEOUT) == 0) {
        if (write) taken_.push_back(*write);
        if (command != nullptr) recorder_.command(command);
    }
    return status;
}

std::uint8_t EepromWatch::read_register(int offset) {
    const std::uint8_t v = inner_.read_register(offset);
    if (offset == lpt::STATUS) sniffer_.status_read(v);
    return v;
}

void EepromWatch::write_register(int offset, std::uint8_t value) {
    inner_.write_register(offset, value);
    if (offset != lpt::CONTROL) return;
    std::string reply;
    if (sniffer_.control_written(value, reply)) take_reply(reply);
}

void EepromWatch::take_reply(const std::string& reply) {
    // "@BDC PS\r\nEE:aadd;": what the printer holds at aa.
    if (reply.size() >= EEPROM_REPLY.size() + 4 &&
        reply.compare(0, EEPROM_REPLY.size(), EEPROM_REPLY) == 0) {
        const std::size_t p = EEPROM_REPLY.size();
        const int digits[4] = {
            vudovo::hex_digit_value(reply[p]), vudovo::hex_digit_value(reply[p + 1]),
            vudovo::hex_digit_value(reply[p + 2]), vudovo::hex_digit_value(reply[p + 3])};
        const int a = digits[0] * 16 + digits[1];
        const int v = digits[2] * 16 + digits[3];
        if (digits[0] >= 0 && digits[1] >= 0 && digits[2] >= 0 && digits[3] >= 0) known_[a] = v;
    }
}

void EepromWatch::eeprom_write(std::uint8_t address, std::uint8_t value) {
    if (auto e = recorder_.write(address, value, known_[address])) {
        withheld_ = "EEPROM write " + io::hex_byte(address) + "=" + io::hex_byte(value) +
                    " not made: " + *e +
                    "; the service record must hold every write before the printer "
                    "has it, so its last byte was not sent";
        return;
    }
    known_[address] = value;
    completing_ = Write{address, value};
}

void EepromWatch::bid_write(std::uint8_t mode, int value) {
    // The Bi-D write frame for 20 IPS (mode 0) keeps its value in the EEPROM at 12h: a write of
    // the EEPROM as any other, recorded before its frame's last byte goes.
    if (mode == 0) eeprom_write(vudovo::EE_BID_ADJUSTMENT, static_cast<std::uint8_t>(value & 0xFF));
}

void EepromWatch::remote_command(std::string_view name, std::span<const std::uint8_t>) {
    // Remote mode's "CH": the printer starts a head cleaning cycle.
    if (name == "CH") commanding_ = "head cleaning";
}

}  // namespace session
