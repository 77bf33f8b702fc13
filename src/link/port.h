// SPDX-License-Identifier: MIT
// LPT1: its base port, the two forward paths to the printer and the readiness query.
// Bytes issued on the printer stream and on the BIOS paths reach the printer in issue order.
#pragma once

#include <cstdint>

namespace vudovo {

extern std::uint16_t lpt_base;

// DOS handle 4, the standard printer device: binary and unbuffered.
constexpr int printer_stream = 4;

std::uint16_t read_lpt1_base();

// Formatted output to a DOS handle (printer_stream): "%c" of 0 sends the byte 00.
int stream_printf(int handle, const char* format, ...) __attribute__((format(printf, 2, 3)));

int printer_output_ready();  // 0 ready, -1 not ready
void send_line_feeds(int count);
int send_byte(int value);
// Bytes that go as a run of send_byte calls would: each its own BIOS print, statuses ignored.
void send_bytes(const std::uint8_t* data, int length);
void send_block(const std::uint8_t* data, std::uint16_t length);

// What ended the link: kept for whoever runs the program to say why, in words of its own.
enum class LinkFailure : std::uint8_t {
    None,
    NoLptPort,
    NotReady,            // no reply data: the printer never raised its data-available line
    Handshake,           // a nibble-mode handshake step the printer did not answer
    StatusReplies,       // more status replies than the program skips
    ReplyNotUnderstood,  // a reply the program could not read
    EscCancelled,        // a readiness wait given up with Esc
};
extern LinkFailure link_failure;

// Fatal end of the link: the message at the cursor, then exit status 1.
[[noreturn]] void link_fail(LinkFailure why, const char* message);

// Ends the program when there is no LPT1 port (base 0): ports 0 to 2 are never driven.
void require_lpt_port();

// One step of a readiness wait that found the printer not ready, with the BIOS status that
// said so: a pause of 1 ms, counted in `waited_ms`. Ends the program when there is no LPT1
// port, or on Esc: at once when the status shows the printer off line, deselected, out of
// paper or in error (it will not become ready by itself), and once it has been merely busy for
// PRINTER_BUSY_GRACE_MS. Returns otherwise.
void printer_not_ready_step(int& waited_ms, std::uint8_t bios_status);

// True when the BIOS status shows a printer that waits for the technician, not for its own work:
// not selected, paper out, or I/O error.
bool printer_needs_attention(std::uint8_t bios_status);

// Longer than any busy period of the printer's own while it takes bytes: a carriage pass or a
// sheet's eject with a full input buffer takes a few seconds. Esc typed while the printer is
// that busy is left for the screen, not taken as giving up the wait.
constexpr int PRINTER_BUSY_GRACE_MS = 10000;

constexpr int LINK_FAILURE_STATUS = 1;

}  // namespace vudovo
