// SPDX-License-Identifier: MIT
// The host's half of IEEE 1284 nibble mode as Linux's parport does it (parport_negotiate,
// parport_ieee1284_read_nibble, parport_ieee1284_terminate): each event waits for the
// peripheral's answer up to a time-out, with no fixed pauses. Over any LPT1 device's registers:
// the virtual printer for the operations, the ppdev stand-in of the tests for PPNEGOT and read().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/clock.h"
#include "machine/lpt_device.h"

namespace ports {

class KernelNibbleHost {
  public:
    // The kernel's default handshake time-out for a peripheral's answer (PPSETTIME).
    static constexpr std::uint64_t TIMEOUT_US = 35'000;

    KernelNibbleHost(machine::LptDevice& port, machine::Clock& clock)
        : port_(port), clock_(clock) {}

    // Events 0-6 for nibble mode. False when the peripheral does not answer or refuses the mode
    // (the port is put back in compatibility mode then).
    bool negotiate();
    // Whether the peripheral said at event 5 (or after the last byte) that it has data.
    bool data_available() const { return data_available_; }
    // Reads up to `count` bytes, two nibbles each (events 7-11), while the peripheral has data.
    // Returns how many it read.
    std::size_t read(std::uint8_t* buffer, std::size_t count);
    // Events 22-28: back to compatibility mode.
    void terminate();
    // A whole reply: negotiate, read up to the end mark 0Ch or while data lasts, terminate.
    std::string read_reply();

  private:
    bool wait_status(std::uint8_t mask, std::uint8_t value);
    std::uint8_t status() { return port_.read_register(STATUS); }
    void control(std::uint8_t v) { port_.write_register(CONTROL, v); }

    static constexpr int DATA = 0, STATUS = 1, CONTROL = 2;
    machine::LptDevice& port_;
    machine::Clock& clock_;
    bool data_available_ = false;
    bool negotiated_ = false;
};

}  // namespace ports
