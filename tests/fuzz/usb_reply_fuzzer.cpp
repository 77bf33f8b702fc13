// SPDX-License-Identifier: MIT
// Fuzzes the USB port's reply path: the program's identification query and EEPROM read through
// the LPT1 emulation, with the printer's bulk IN data cut at any points, a port status of any
// bits, stalls and silences.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "commands/frames.h"
#include "link/port.h"
#include "link/reply.h"
#include "machine/machine.h"
#include "ports/usb_port.h"

namespace {

// A printer-class device that takes every byte and answers bulk IN from the input: its first
// byte is the GET_PORT_STATUS answer, then each transfer's length is one input byte (0: nothing
// this time, FF: a stall), its bytes the next ones.
class Transport final : public ports::UsbTransport {
  public:
    Transport(const std::uint8_t* data, std::size_t size)
        : data_(data),
          size_(size),
          at_(size > 0 ? 1 : 0),
          port_status_(size > 0 ? data[0] : 0x18) {}
    const std::string& name() const override { return name_; }
    const std::string& device_id() const override { return name_; }
    bool can_read() const override { return true; }
    bool is_open() const override { return open_; }
    int bulk_out(unsigned char*, int length, int& sent, unsigned) override {
        sent = length;
        return 0;
    }
    int bulk_in(unsigned char* buffer, int length, int& received, unsigned) override {
        received = 0;
        if (at_ >= size_) return LIBUSB_ERROR_TIMEOUT;
        const std::uint8_t want = data_[at_++];
        if (want == 0xFF) return LIBUSB_ERROR_PIPE;  // a stall
        const std::size_t n = std::min(
            {static_cast<std::size_t>(want), static_cast<std::size_t>(length), size_ - at_});
        std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        received = static_cast<int>(n);
        return n == 0 ? LIBUSB_ERROR_TIMEOUT : 0;
    }
    int clear_out_halt() override { return 0; }
    int clear_in_halt() override { return 0; }
    int get_port_status(std::uint8_t& status) override {
        status = port_status_;
        return 1;
    }
    int soft_reset() override { return 0; }
    void release() override { open_ = false; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_;
    std::uint8_t port_status_;
    bool open_ = true;
    std::string name_ = "usb:1-2 1209:0710";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    machine::VirtualClock clock;
    machine::ScriptedKeys keys(clock);
    // A port status that says the printer needs attention holds the program in its readiness
    // wait until Esc: the technician gives up after a minute.
    for (std::uint64_t minute = 1; minute <= 3; ++minute) keys.type_at(minute * 60'000'000, 0x011B);
    printer::Trace trace;
    auto port = ports::UsbPort::over(std::make_unique<Transport>(data, size), clock, trace);
    machine::Machine pc(clock, keys, port.get());
    vudovo::lpt_base = pc.bios_lpt1_base();
    try {
        const char* name = vudovo::query_model_name();
        for (const char* c = name; *c != '\0'; ++c) {
            if (static_cast<unsigned char>(*c) < 0x20) __builtin_trap();
        }
        vudovo::eeprom_read(0x2C);
    } catch (const machine::ProgramExit&) {
    } catch (const machine::KeyScriptExhausted&) {
    }
    port->close();
    return 0;
}
