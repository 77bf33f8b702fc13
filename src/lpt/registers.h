// SPDX-License-Identifier: MIT
// Bits of the PC parallel port registers, with the IEEE 1284 signal names of nibble mode.
// The one home of these numbers, for the host side and for the peripheral model alike.
#pragma once

#include <cstdint>

namespace lpt {

// Register offsets from the base port.
constexpr std::uint16_t DATA = 0;
constexpr std::uint16_t STATUS = 1;
constexpr std::uint16_t CONTROL = 2;

// Status register (read).
constexpr std::uint8_t STATUS_NFAULT = 0x08;  // nFault [nDataAvail], data bit 0 / 4
constexpr std::uint8_t STATUS_SELECT = 0x10;  // Select [Xflag], data bit 1 / 5
constexpr std::uint8_t STATUS_PERROR = 0x20;  // PError [AckDataReq], data bit 2 / 6
constexpr std::uint8_t STATUS_NACK = 0x40;    // nAck [PtrClk]
constexpr std::uint8_t STATUS_NBUSY = 0x80;   // Busy [PtrBusy], read inverted: 1 = line low

// Control register (written).
constexpr std::uint8_t CONTROL_NSTROBE = 0x01;    // 1 drives nStrobe low
constexpr std::uint8_t CONTROL_NAUTOFD = 0x02;    // 1 drives nAutoFd [HostBusy] low
constexpr std::uint8_t CONTROL_NINIT = 0x04;      // 1 leaves nInit high
constexpr std::uint8_t CONTROL_NSELECTIN = 0x08;  // 1 drives nSelectIn [1284 Active] low
constexpr std::uint8_t CONTROL_IRQ_ENABLE = 0x10;
constexpr std::uint8_t CONTROL_DIRECTION = 0x20;
// Bits 6 and 7 are not wired on a PC's control register: a read gives them high.
constexpr std::uint8_t CONTROL_UNUSED = 0xC0;
// The control register as a read gives it: the value last written, its unused bits high.
constexpr std::uint8_t control_as_read(std::uint8_t written) {
    return static_cast<std::uint8_t>((written & ~CONTROL_UNUSED) | CONTROL_UNUSED);
}

// The nInit pulse that puts a printer's parser back at its start: nInit low this long, as the
// kernel's lp driver holds it, then high again.
constexpr std::uint64_t INIT_PULSE_US = 50;

// The control values of the nibble-mode exchange.
constexpr std::uint8_t CONTROL_COMPAT_IDLE = 0x0C;    // all high but 1284 Active low
constexpr std::uint8_t CONTROL_HOST_BUSY_LOW = 0x06;  // 1284 Active high, HostBusy low
constexpr std::uint8_t CONTROL_STROBE_LOW = 0x07;     // as 06 with nStrobe low
constexpr std::uint8_t CONTROL_ALL_HIGH = 0x04;       // 1284 Active high, HostBusy high
constexpr std::uint8_t CONTROL_TERMINATE = 0x0E;      // 1284 Active low, HostBusy low

// BIOS INT 17h status byte.
constexpr std::uint8_t BIOS_TIMEOUT = 0x01;
constexpr std::uint8_t BIOS_IO_ERROR = 0x08;
constexpr std::uint8_t BIOS_SELECTED = 0x10;
constexpr std::uint8_t BIOS_PAPER_OUT = 0x20;
constexpr std::uint8_t BIOS_ACK = 0x40;
constexpr std::uint8_t BIOS_NOT_BUSY = 0x80;

// Whether a BIOS status lets a byte go: not busy and selected (bits 7 and 4), whatever else it
// reports; what the program's readiness waits, the DOS output status and the host's watch test.
constexpr bool bios_takes_bytes(std::uint8_t bios_status) {
    constexpr std::uint8_t READY = BIOS_NOT_BUSY | BIOS_SELECTED;
    return (bios_status & READY) == READY;
}

// The BIOS status byte as the PC BIOS builds it from the status register: its top five bits with
// nAck and nFault inverted.
constexpr std::uint8_t bios_status_from_register(std::uint8_t status) {
    return static_cast<std::uint8_t>((status & 0xF8) ^ (STATUS_NACK | STATUS_NFAULT));
}

}  // namespace lpt
