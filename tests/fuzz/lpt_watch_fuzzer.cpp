// SPDX-License-Identifier: MIT
// Fuzzes what the session reads off LPT1 on any port: the stop guard and the EEPROM watch (the
// printer's interpreter over the forward bytes, the nibble sniffer over the register traffic,
// the EEPROM reply parsing) with any mix of forward bytes, status reads and control writes.
#include <cstddef>
#include <cstdint>

#include "lpt/registers.h"
#include "machine/lpt_device.h"
#include "session/eeprom_watch.h"
#include "session/stop_guard.h"

namespace {

// The port: its status register says what the input says.
struct Port final : machine::LptDevice {
    Port(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t next() { return at < size ? data[at++] : 0; }
    std::uint16_t base() const override { return 0x378; }
    std::uint8_t bios_print(std::uint8_t, machine::ForwardPath) override { return next(); }
    std::uint8_t bios_status() override { return next(); }
    std::uint8_t read_register(int) override { return next(); }
    void write_register(int, std::uint8_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Port port(data, size);
    struct Recorder final : session::WriteRecorder {
        std::optional<std::string> write(int, int, std::optional<int>) override {
            return std::nullopt;
        }
    } recorder;
    session::EepromWatch watch(port, recorder);
    session::StopGuard guard(watch);
    while (port.at < port.size) {
        const std::uint8_t op = port.next();
        const std::uint8_t value = port.next();
        switch (op & 3) {
            case 0:
                guard.bios_print(value, machine::ForwardPath::Block);
                break;
            case 1:
                guard.read_register(lpt::STATUS);
                break;
            case 2:
                guard.write_register(lpt::CONTROL, value);
                break;
            default:
                guard.write_register(lpt::DATA, value);
                if (op & 4) guard.key_wait();
                break;
        }
        (void)guard.safe();
        (void)guard.under_way();
    }
    return 0;
}
