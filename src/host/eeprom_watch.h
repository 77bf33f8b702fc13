// Every EEPROM write a session makes, interactive or not, appended to a journal so that a repair
// can be reviewed afterwards. A decorator of LPT1 that reads the forward bytes with the printer's
// own interpreter and the reply bytes out of the nibble handshake, so it works on any port and
// the program learns nothing of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ports/nibble_sniffer.h"
#include "machine/lpt_device.h"
#include "printer/interpreter.h"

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

// The name of an EEPROM address where the map names it, or empty.
std::string eeprom_address_name(int address);

class EepromWatch final : public machine::LptDevice, private printer::InterpreterSink {
  public:
    EepromWatch(machine::LptDevice& inner, WriteJournal& journal)
        : inner_(inner), journal_(journal) {}
    // Called when a journal line could not be written.
    void on_error(std::function<void(const std::string&)> f) { on_error_ = std::move(f); }

    std::uint16_t base() const override { return inner_.base(); }
    std::uint8_t bios_print(std::uint8_t byte, machine::ForwardPath path) override;
    std::uint8_t bios_status() override { return inner_.bios_status(); }
    std::uint8_t read_register(int offset) override;
    void write_register(int offset, std::uint8_t value) override;

  private:
    void eeprom_write(std::uint8_t address, std::uint8_t value) override;

    machine::LptDevice& inner_;
    WriteJournal& journal_;
    printer::Interpreter interpreter_{*this};
    NibbleSniffer sniffer_;
    std::optional<int> known_[256];  // values the session has read or written
    std::function<void(const std::string&)> on_error_;
};

}  // namespace host
