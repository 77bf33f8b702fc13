// SPDX-License-Identifier: MIT
#include "ports/kernel_nibble.h"

#include "lpt/registers.h"
#include "ports/nibble_sniffer.h"

namespace ports {

namespace {

// Control register values of the events (nInit high throughout; nSelectIn, nAutoFd and nStrobe
// inverted in the register).
constexpr std::uint8_t COMPAT_IDLE = 0x0C;         // 1284 Active low, HostBusy high
constexpr std::uint8_t ACTIVE_BUSY_LOW = 0x06;     // event 1 / 7: 1284 Active high, HostBusy low
constexpr std::uint8_t STROBE = 0x07;              // event 3: nStrobe low as well
constexpr std::uint8_t ACTIVE_BUSY_HIGH = 0x04;    // event 4 / 10: HostBusy high
constexpr std::uint8_t TERMINATE_BUSY_LOW = 0x0E;  // event 25
constexpr std::uint8_t NIBBLE_REQUEST = 0x00;      // the extensibility byte of nibble mode
constexpr std::size_t MAX_REPLY = 4096;

}  // namespace

bool KernelNibbleHost::wait_status(std::uint8_t mask, std::uint8_t value) {
    constexpr std::uint64_t POLL_US = 50;
    for (std::uint64_t waited = 0;; waited += POLL_US) {
        if ((status() & mask) == value) return true;
        if (waited >= TIMEOUT_US) return false;
        clock_.pause_us(POLL_US);
    }
}

bool KernelNibbleHost::negotiate() {
    data_available_ = false;
    port_.write_register(DATA, NIBBLE_REQUEST);  // event 0
    control(ACTIVE_BUSY_LOW);                    // event 1
    // Event 2: nAck low, PError high, Select high, nFault high.
    if (!wait_status(
            lpt::STATUS_NACK | lpt::STATUS_PERROR | lpt::STATUS_SELECT | lpt::STATUS_NFAULT,
            lpt::STATUS_PERROR | lpt::STATUS_SELECT | lpt::STATUS_NFAULT)) {
        control(COMPAT_IDLE);
        return false;
    }
    control(STROBE);            // event 3
    control(ACTIVE_BUSY_HIGH);  // event 4
    // Event 6: nAck high; event 5 before it: XFlag (Select) low for nibble mode, nDataAvail
    // (nFault) low when there is data.
    if (!wait_status(lpt::STATUS_NACK, lpt::STATUS_NACK)) {
        terminate();
        return false;
    }
    const std::uint8_t s = status();
    if (s & lpt::STATUS_SELECT) {  // the mode refused
        terminate();
        return false;
    }
    negotiated_ = true;
    data_available_ = !(s & lpt::STATUS_NFAULT);
    return true;
}

std::size_t KernelNibbleHost::read(std::uint8_t* buffer, std::size_t count) {
    std::size_t n = 0;
    // In the reverse idle phase nDataAvail (nFault) is looked at again before each byte, as the
    // kernel's parport_ieee1284_read_nibble does: data that came since is read.
    if (negotiated_) data_available_ = !(status() & lpt::STATUS_NFAULT);
    while (n < count && data_available_) {
        int byte = 0;
        for (int half = 0; half < 2; ++half) {
            control(ACTIVE_BUSY_LOW);                 // event 7: HostBusy low, ready for a nibble
            if (!wait_status(lpt::STATUS_NACK, 0)) {  // event 9: nAck low, the nibble on the lines
                data_available_ = false;
                return n;
            }
            byte |= nibble_of_status(status()) << (4 * half);
            control(ACTIVE_BUSY_HIGH);                               // event 10
            if (!wait_status(lpt::STATUS_NACK, lpt::STATUS_NACK)) {  // event 11
                data_available_ = false;
                return n;
            }
        }
        buffer[n++] = static_cast<std::uint8_t>(byte);
        // After a byte, nDataAvail says whether another follows.
        data_available_ = !(status() & lpt::STATUS_NFAULT);
    }
    return n;
}

void KernelNibbleHost::terminate() {
    control(COMPAT_IDLE);  // event 22: 1284 Active low
    // Events 23-24: the peripheral acknowledges with nAck low.
    if (wait_status(lpt::STATUS_NACK, 0)) {
        control(TERMINATE_BUSY_LOW);                      // event 25
        wait_status(lpt::STATUS_NACK, lpt::STATUS_NACK);  // event 27
        control(COMPAT_IDLE);                             // event 28
    }
    negotiated_ = false;
    data_available_ = false;
}

std::string KernelNibbleHost::read_reply() {
    std::string reply;
    if (!negotiate()) return reply;
    std::uint8_t b = 0;
    while (reply.size() < MAX_REPLY && read(&b, 1) == 1) {
        reply += static_cast<char>(b);
        if (b == 0x0C) break;
    }
    terminate();
    return reply;
}

}  // namespace ports
