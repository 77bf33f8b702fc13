// SPDX-License-Identifier: MIT
// What stands on LPT1: the port registers and the BIOS printer service. (The DOS printer device
// is the machine's, built on the BIOS service.) Implemented by the virtual printer and a real port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "machine/clock.h"

namespace machine {

// The path by which a forward byte reached the printer.
enum class ForwardPath : std::uint8_t {
    Stream,  // DOS printer device (handle 4)
    Byte,    // BIOS print without a status poll before it
    Block,   // BIOS print after a status poll
};

// A device's bios_print wait, as print_wait_status() reports it: cleared however the wait ends.
class PrintWait {
  public:
    explicit PrintWait(std::optional<std::uint8_t>& status) : status_(status) {}
    ~PrintWait() { status_.reset(); }
    PrintWait(const PrintWait&) = delete;
    PrintWait& operator=(const PrintWait&) = delete;

  private:
    std::optional<std::uint8_t>& status_;
};

class LptDevice {
  public:
    virtual ~LptDevice() = default;
    // Base port that the BIOS data area holds for this port.
    virtual std::uint16_t base() const = 0;
    // INT 17h function 00h: waits for not-busy within the BIOS time-out, strobes the byte,
    // returns the BIOS status byte (bit 0 set on a time-out, the byte then lost).
    virtual std::uint8_t bios_print(std::uint8_t byte, ForwardPath path) = 0;
    // Function 00h for each of `count` bytes in turn, their statuses not looked at, the BIOS
    // call's own `call_us` charged to `clock` before each; the first byte by `first`, the rest
    // as Byte. A device that neither keeps the bytes apart nor looks at the clock may take the
    // run whole.
    virtual void bios_print_run(const std::uint8_t* bytes, std::size_t count, ForwardPath first,
                                Clock& clock, std::uint64_t call_us) {
        ForwardPath path = first;
        for (std::size_t i = 0; i < count; ++i) {
            clock.charge_us(call_us);
            bios_print(bytes[i], path);
            path = ForwardPath::Byte;
        }
    }
    // INT 17h function 02h.
    virtual std::uint8_t bios_status() = 0;
    // Register access, by offset from the base: 0 data, 1 status, 2 control.
    virtual std::uint8_t read_register(int offset) = 0;
    virtual void write_register(int offset, std::uint8_t value) = 0;
    // While bios_print waits for the printer to take a byte: the BIOS status the wait last read,
    // what it waits for (the host says it, and may give the wait up); nothing otherwise.
    virtual std::optional<std::uint8_t> print_wait_status() const { return std::nullopt; }
    // Ends the bios_print wait under way at once, as its time-out would (the byte not taken):
    // a technician's Esc, which a PC's BIOS print call cannot see, reaches the program's own
    // readiness wait at once, not after the BIOS time-out.
    virtual void end_print_wait() {}
};

}  // namespace machine
