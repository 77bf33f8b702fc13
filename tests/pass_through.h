// SPDX-License-Identifier: MIT
// A device that passes every call on to the one behind it: what a test's tap or stand-in
// overrides is all it has of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/lpt_device.h"

namespace test {

class PassThrough : public machine::LptDevice {
  public:
    explicit PassThrough(machine::LptDevice& inner) : inner_(inner) {}
    std::uint16_t base() const override { return inner_.base(); }
    std::uint8_t bios_print(std::uint8_t byte, machine::ForwardPath path) override {
        return inner_.bios_print(byte, path);
    }
    std::uint8_t bios_status() override { return inner_.bios_status(); }
    std::uint8_t read_register(int offset) override { return inner_.read_register(offset); }
    void write_register(int offset, std::uint8_t value) override {
        inner_.write_register(offset, value);
    }
    std::optional<std::uint8_t> print_wait_status() const override {
        return inner_.print_wait_status();
    }
    void end_print_wait() override { inner_.end_print_wait(); }

  protected:
    machine::LptDevice& inner_;
};

}  // namespace test
