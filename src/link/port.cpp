// SPDX-License-Identifier: MIT
// LPT1 base port and forward channel. The readiness waits have a way out (Esc) that is only
// looked at while the printer is not ready, so a ready printer is served without delay.
#include "link/port.h"

#include <cstdarg>

#include "console/console.h"
#include "lpt/registers.h"
#include "platform/platform.h"

namespace vudovo {

// Feeds the printer by two routes, formatted text through a DOS handle and raw bytes through the
// BIOS, and ends the program when the link cannot go on. An lpt_base of 0 stands for no port,
// which require_lpt_port makes fatal. send_block polls the BIOS status before each byte and passes
// a not-ready status to printer_not_ready_step, which either returns for another poll or ends in
// link_fail.
std::uint16_t lpt_base = 0;

namespace {

constexpr std::uint8_t DOS_DEVICE_READY = 0xFF;

}  // namespace

std::uint16_t read_lpt1_base() {
    return platform::bios_lpt1_base();
}

int stream_printf(int handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = handle_vprintf(handle, format, args);
    va_end(args);
    return n;
}

int printer_output_ready() {
    return platform::dos_output_status(printer_stream) == DOS_DEVICE_READY ? 0 : -1;
}

void send_line_feeds(int count) {
    for (int i = 0; i < count; ++i) stream_printf(printer_stream, "\n");
}

int send_byte(int value) {
    return platform::bios_print_byte(static_cast<std::uint8_t>(value));
}

void send_bytes(const std::uint8_t* data, int length) {
    if (length > 0) platform::bios_print_bytes(data, static_cast<std::size_t>(length));
}

void send_block(const std::uint8_t* data, std::uint16_t length) {
    for (std::uint16_t i = 0; i < length; ++i) {
        // The count starts again for each byte, so the grace period covers one unbroken wait, not
        // the whole block.
        int waited_ms = 0;
        for (std::uint8_t s = platform::bios_printer_status(); !lpt::bios_takes_bytes(s);
             s = platform::bios_printer_status()) {
            printer_not_ready_step(waited_ms, s);
        }
        platform::bios_print_byte(data[i]);
    }
}

LinkFailure link_failure = LinkFailure::None;

[[noreturn]] void link_fail(LinkFailure why, const char* message) {
    // Stored first, because end_program does not come back.
    link_failure = why;
    console_puts(message);
    platform::end_program(LINK_FAILURE_STATUS);
}

void require_lpt_port() {
    if (lpt_base == 0) link_fail(LinkFailure::NoLptPort, "\n There is no LPT1 port.\n");
}

bool printer_needs_attention(std::uint8_t bios_status) {
    return !(bios_status & lpt::BIOS_SELECTED) || (bios_status & lpt::BIOS_PAPER_OUT) ||
           (bios_status & lpt::BIOS_IO_ERROR);
}

void printer_not_ready_step(int& waited_ms, std::uint8_t bios_status) {
    require_lpt_port();
    platform::pause_ms(1);
    if (printer_needs_attention(bios_status)) {
        // Filling the count lets Esc be heard in this very step, and keeps it heard if the status
        // later turns to merely busy within the same wait. From 0, a merely busy printer uses up
        // 10000 steps before step 10001 looks at the keyboard.
        waited_ms = PRINTER_BUSY_GRACE_MS;
    } else if (waited_ms < PRINTER_BUSY_GRACE_MS) {
        ++waited_ms;
        return;
    }
    // The read comes only after a key is seen waiting; a key other than Esc is consumed and the
    // wait goes on.
    if (platform::bios_key_waiting() && platform::bios_key_read() == KEY_ESC) {
        link_fail(LinkFailure::EscCancelled, "\n Printer not ready: wait cancelled with Esc.\n");
    }
}

}  // namespace vudovo
