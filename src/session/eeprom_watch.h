// SPDX-License-Identifier: MIT
// Every EEPROM write a session makes, interactive or not, found on LPT1 for the service record,
// with the value the session last read there. A decorator of LPT1 that reads the forward bytes with
// the printer's own interpreter and the reply bytes out of the nibble handshake, so it works on any
// port and the program learns nothing of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/lpt_device.h"
#include "ports/nibble_sniffer.h"
#include "printer/interpreter.h"

namespace session {

// Where the watch puts each EEPROM write before the printer has it, and the commands a
// technician names once the printer has taken them.
class WriteRecorder {
  public:
    virtual ~WriteRecorder() = default;
    // Returns why the write could not be recorded: it is then withheld.
    virtual std::optional<std::string> write(int address, int value, std::optional<int> old) = 0;
    // "head cleaning": a command's frame taken by the printer.
    virtual void command(const std::string& /*name*/) {}
};

class EepromWatch final : public machine::LptDevice, private printer::InterpreterSink {
  public:
    // The status of a session whose write the record could not take: a file write failed.
    static constexpr int WITHHELD_STATUS = 2;
    EepromWatch(machine::LptDevice& inner, WriteRecorder& recorder)
        : inner_(inner), recorder_(recorder) {}
    // A write that cannot be recorded is withheld: the frame's last byte is not sent, and the
    // session ends (machine::ProgramExit, WITHHELD_STATUS, with the reason).

    // A reply the host read the port's own way, past the registers: the values it gives count.
    void reply_read(const std::string& reply) { take_reply(reply); }
    // The writes the printer has taken, in order: each counted when its frame's last byte went
    // to the printer and the BIOS call says it was taken (not lost to the time-out).
    struct Write {
        std::uint8_t address, value;
    };
    const std::vector<Write>& writes_taken() const { return taken_; }

    std::uint16_t base() const override { return inner_.base(); }
    std::uint8_t bios_print(std::uint8_t byte, machine::ForwardPath path) override;
    std::uint8_t bios_status() override { return inner_.bios_status(); }
    std::uint8_t read_register(int offset) override;
    void write_register(int offset, std::uint8_t value) override;
    std::optional<std::uint8_t> print_wait_status() const override {
        return inner_.print_wait_status();
    }
    void end_print_wait() override { inner_.end_print_wait(); }

  private:
    void eeprom_write(std::uint8_t address, std::uint8_t value) override;
    void remote_command(std::string_view name, std::span<const std::uint8_t> params) override;
    void bid_write(std::uint8_t mode, int value) override;
    void take_reply(const std::string& reply);

    machine::LptDevice& inner_;
    WriteRecorder& recorder_;
    printer::Interpreter interpreter_{*this};
    ports::NibbleSniffer sniffer_;
    std::optional<int> known_[256];  // values the session has read or written
    std::string withheld_;           // why a write was withheld; empty while the record takes them
    std::optional<Write> completing_;   // a write whose frame's last byte is going to the printer
    const char* commanding_ = nullptr;  // a named command whose last byte is going to it
    std::vector<Write> taken_;
};

}  // namespace session
