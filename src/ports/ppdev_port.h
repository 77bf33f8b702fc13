// SPDX-License-Identifier: MIT
// A real parallel port through Linux's ppdev interface, as the machine's LPT1. Register accesses
// become one ioctl each; the BIOS printer service is built on the port as the PC BIOS builds it.
// Every way out (the destructor runs on normal and fatal ends and on signals) puts the control
// register back to 0C, releases the port and closes the device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/reason.h"
#include "io/trace.h"
#include "machine/clock.h"
#include "machine/lpt_device.h"
#include "ports/nibble_sniffer.h"
#include "ports/reply_channel.h"

namespace ports {

// Why a parallel port could not be opened or claimed (errno `err`), and how to mend it.
struct PortFailure {
    std::string text;
    io::Reason reason;
};
PortFailure open_failure(const std::string& path, int err);
PortFailure claim_failure(const std::string& path, int err);

class PpdevPort final : public machine::LptDevice, public ReplyChannel {
  public:
    // The base the BIOS data area reports for this port; accesses at base to base + 2 are the
    // data, status and control registers, and nothing else is touched.
    static constexpr std::uint16_t NOMINAL_BASE = 0x378;
    // How long "print a byte" waits for not-busy before it reports a time-out, as a PC BIOS does
    // with its default time-out count.
    static constexpr std::uint64_t BIOS_TIMEOUT_US = 10'000'000;
    static constexpr std::uint64_t BUSY_POLL_US = 100;
    // One exchange of the kernel's nibble mode reads on for no longer than this (a printer that
    // trickles data without an end mark).
    static constexpr std::uint64_t READ_BOUND_US = 2'000'000;

    // Opens, claims exclusively and sets compatibility mode. On failure returns nothing and sets
    // `error` to what went wrong and how to fix it, and `reason` (where given) to its class.
    static std::unique_ptr<PpdevPort> open(const std::string& path, machine::Clock& clock,
                                           io::Trace& trace, std::string& error,
                                           io::Reason* reason = nullptr);
    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    std::uint16_t base() const override { return NOMINAL_BASE; }
    std::uint8_t bios_print(std::uint8_t byte, machine::ForwardPath path) override;
    std::uint8_t bios_status() override;
    std::uint8_t read_register(int offset) override;
    void write_register(int offset, std::uint8_t value) override;
    std::optional<std::uint8_t> print_wait_status() const override { return print_wait_; }
    void end_print_wait() override { end_print_wait_ = print_wait_.has_value(); }

    // ReplyChannel: the kernel's nibble mode (PPNEGOT, read(), PPNEGOT back to compatibility
    // mode), each nibble paced by the handshake and the kernel's time-outs.
    std::string read_reply() override;

  private:
    PpdevPort(int fd, machine::Clock& clock, io::Trace& trace)
        : fd_(fd), clock_(clock), trace_(trace) {}
    std::uint8_t status();
    void control(std::uint8_t value);

    int fd_;
    machine::Clock& clock_;
    io::Trace& trace_;
    NibbleSniffer sniffer_;
    bool end_print_wait_ = false;             // asked to end the wait under way
    std::optional<std::uint8_t> print_wait_;  // the BIOS status while bios_print waits
};

}  // namespace ports
