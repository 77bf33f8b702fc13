// SPDX-License-Identifier: MIT
// IEEE 1284 nibble-mode reverse channel, driven on the LPT1 registers at lpt_base.
#pragma once

namespace vudovo {

// Largest number of status-register reads in every bounded wait.
constexpr int POLL_LIMIT = 10000;

void negotiate_nibble_mode();
int read_reply_byte();
void terminate_nibble_mode();
int wait_ack_low();
int wait_ack_high();
int read_low_nibble();
int read_high_nibble();

}  // namespace vudovo
