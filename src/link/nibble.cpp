// SPDX-License-Identifier: MIT
// IEEE 1284 nibble-mode reverse channel on the LPT1 registers. The waits are counted in status
// reads, not time; every way out of the negotiate-read-terminate bracket leaves control at 0C.
#include "link/nibble.h"

#include <cstdint>

#include "console/console.h"
#include "link/port.h"
#include "lpt/registers.h"
#include "platform/platform.h"

namespace vudovo {

namespace {

constexpr std::uint8_t NIBBLE_MODE_REQUEST = 0x00;  // extensibility byte

std::uint8_t read_status() {
    return platform::port_in(lpt_base + lpt::STATUS);
}
void write_control(std::uint8_t value) {
    platform::port_out(lpt_base + lpt::CONTROL, value);
}
void write_data(std::uint8_t value) {
    platform::port_out(lpt_base + lpt::DATA, value);
}

// Bounded wait that never fails: after POLL_LIMIT reads the sequence goes on as if met.
void wait_status(std::uint8_t mask, std::uint8_t expected) {
    for (int i = 0; i < POLL_LIMIT; ++i) {
        if ((read_status() & mask) == expected) return;
    }
}

// The nibble as the status lines carry it: Busy (inverted) is the top bit.
int nibble_from_status(std::uint8_t s, int weight_busy, int weight_perror, int weight_select,
                       int weight_fault) {
    return ((s & lpt::STATUS_NBUSY) ? 0 : weight_busy) +
           ((s & lpt::STATUS_PERROR) ? weight_perror : 0) +
           ((s & lpt::STATUS_SELECT) ? weight_select : 0) +
           ((s & lpt::STATUS_NFAULT) ? weight_fault : 0);
}

}  // namespace

int wait_ack_low() {
    for (int i = 0; i < POLL_LIMIT; ++i) {
        if ((read_status() & lpt::STATUS_NACK) == 0) return 0;
    }
    console_printf("Fail ACK Not Low i=%d\n", POLL_LIMIT);
    write_control(lpt::CONTROL_COMPAT_IDLE);
    return -1;
}

int wait_ack_high() {
    for (int i = 0; i < POLL_LIMIT; ++i) {
        if (read_status() & lpt::STATUS_NACK) return 0;
    }
    write_control(lpt::CONTROL_COMPAT_IDLE);
    link_fail(LinkFailure::Handshake, "Fail ACK Not High\n");
}

int read_low_nibble() {
    std::uint8_t s = read_status();
    /* Event 10: HostBusy high, the nibble has been sampled. */
    write_control(lpt::CONTROL_ALL_HIGH);
    return nibble_from_status(s, 0x08, 0x04, 0x02, 0x01);
}

int read_high_nibble() {
    std::uint8_t s = read_status();
    /* Event 10: HostBusy high. */
    write_control(lpt::CONTROL_ALL_HIGH);
    return nibble_from_status(s, 0x80, 0x40, 0x20, 0x10);
}

void negotiate_nibble_mode() {
    require_lpt_port();
    platform::pause_ms(100);
    write_control(lpt::CONTROL_COMPAT_IDLE);
    platform::pause_ms(1);
    /* Event 0: the extensibility request on the data lines. */
    write_data(NIBBLE_MODE_REQUEST);
    /* Event 1: 1284 Active high, HostBusy low. */
    write_control(lpt::CONTROL_HOST_BUSY_LOW);
    /* Event 2: nAck low, PError high, Select high, nFault high. */
    wait_status(lpt::STATUS_NACK | lpt::STATUS_PERROR | lpt::STATUS_SELECT | lpt::STATUS_NFAULT,
                lpt::STATUS_PERROR | lpt::STATUS_SELECT | lpt::STATUS_NFAULT);
    /* Event 3: nStrobe low latches the request. */
    write_control(lpt::CONTROL_STROBE_LOW);
    platform::pause_ms(1);
    /* Event 4: nStrobe and HostBusy high. */
    write_control(lpt::CONTROL_ALL_HIGH);
    /* Event 5: PError low, Xflag low (nibble mode accepted), nFault low (data available). */
    wait_status(lpt::STATUS_PERROR | lpt::STATUS_SELECT | lpt::STATUS_NFAULT, 0x00);
    /* Event 6: nAck high. */
    wait_ack_high();
    if (read_status() & lpt::STATUS_NFAULT) {
        /* nDataAvail high: the printer has nothing to send. */
        terminate_nibble_mode();
        link_fail(LinkFailure::NotReady, "\n Printer is not Ready.\n");
    }
    /* Event 7: HostBusy low, ready for the first nibble. */
    write_control(lpt::CONTROL_HOST_BUSY_LOW);
    write_control(lpt::CONTROL_HOST_BUSY_LOW);
}

int read_reply_byte() {
    platform::pause_ms(10);
    /* Event 7: HostBusy low. */
    write_control(lpt::CONTROL_HOST_BUSY_LOW);
    write_control(lpt::CONTROL_HOST_BUSY_LOW);
    platform::pause_ms(10);
    /* Event 9: the low nibble is on the status lines and PtrClk (nAck) is low. */
    if (wait_ack_low() == -1) link_fail(LinkFailure::Handshake, "Pre Data\n");
    int low = read_low_nibble();
    platform::pause_ms(10);
    /* Event 11: PtrClk high. */
    wait_ack_high();
    /* Event 7 for the high nibble. */
    write_control(lpt::CONTROL_HOST_BUSY_LOW);
    write_control(lpt::CONTROL_HOST_BUSY_LOW);
    platform::pause_ms(1);
    if (wait_ack_low() == -1) link_fail(LinkFailure::Handshake, "End Data\n");
    int high = read_high_nibble();
    platform::pause_ms(1);
    return low + high;
}

void terminate_nibble_mode() {
    /* Event 22: 1284 Active low, HostBusy high. */
    write_control(lpt::CONTROL_COMPAT_IDLE);
    /* Events 23-24: Busy line high, nAck low, Select high, nFault high. */
    wait_status(lpt::STATUS_NBUSY | lpt::STATUS_NACK | lpt::STATUS_SELECT | lpt::STATUS_NFAULT,
                lpt::STATUS_SELECT | lpt::STATUS_NFAULT);
    /* Event 25: HostBusy low. */
    write_control(lpt::CONTROL_TERMINATE);
    /* Events 26-27: Busy line high, nAck high, Select high. */
    wait_status(lpt::STATUS_NBUSY | lpt::STATUS_NACK | lpt::STATUS_SELECT,
                lpt::STATUS_NACK | lpt::STATUS_SELECT);
    /* Event 28: HostBusy high, compatibility mode. */
    write_control(lpt::CONTROL_COMPAT_IDLE);
}

}  // namespace vudovo
