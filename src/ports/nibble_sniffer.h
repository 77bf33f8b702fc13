// SPDX-License-Identifier: MIT
// Reads the reply bytes out of a nibble-mode handshake that passes through a port: the status
// lines as last read when the host raises HostBusy (event 10) carry one nibble. Used to trace
// what a real printer said without taking part in the exchange.
#pragma once

#include <cstdint>
#include <string>

#include "lpt/registers.h"

namespace ports {

// The nibble the status lines carry in reverse nibble mode: Busy (read inverted) the top bit,
// then PError, Select, nFault.
inline int nibble_of_status(std::uint8_t s) {
    return ((s & lpt::STATUS_NBUSY) ? 0 : 8) + ((s & lpt::STATUS_PERROR) ? 4 : 0) +
           ((s & lpt::STATUS_SELECT) ? 2 : 0) + ((s & lpt::STATUS_NFAULT) ? 1 : 0);
}

class NibbleSniffer {
  public:
    void status_read(std::uint8_t status) { last_status_ = status; }

    // A control register write. Returns true when a bracket has just ended; `reply` then holds
    // its bytes.
    bool control_written(std::uint8_t control, std::string& reply) {
        const bool host_busy_low = control & lpt::CONTROL_NAUTOFD;
        const bool active = !(control & lpt::CONTROL_NSELECTIN);
        const bool strobe_low = control & lpt::CONTROL_NSTROBE;
        bool ended = false;
        // Event 4 of the negotiation raises HostBusy too, but from a strobe (07 to 04).
        if (active && !host_busy_low && host_busy_low_ && active_ && !strobe_low_) {
            /* Event 10: HostBusy high, the nibble just read is the one sampled. */
            const std::uint8_t s = last_status_;
            const int nibble = nibble_of_status(s);
            // A nibble is valid only with PtrClk (nAck) low, event 9.
            if (!(s & lpt::STATUS_NACK)) {
                if (have_low_) {
                    bytes_ += static_cast<char>(low_ | (nibble << 4));
                    have_low_ = false;
                } else {
                    low_ = nibble;
                    have_low_ = true;
                }
            }
        }
        if (!active && active_) {
            /* Event 22: 1284 Active low ends the bracket. */
            reply.swap(bytes_);
            bytes_.clear();
            have_low_ = false;
            ended = true;
        }
        host_busy_low_ = host_busy_low;
        active_ = active;
        strobe_low_ = strobe_low;
        return ended;
    }

  private:
    std::uint8_t last_status_ = 0;
    bool host_busy_low_ = false;
    bool active_ = false;
    bool strobe_low_ = false;
    bool have_low_ = false;
    int low_ = 0;
    std::string bytes_;
};

}  // namespace ports
