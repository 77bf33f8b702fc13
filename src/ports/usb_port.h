// SPDX-License-Identifier: MIT
// A printer on a USB printer-class device (a USB-to-parallel printer cable, or a printer with a
// USB port) as the machine's LPT1: the register emulation that answers the program, bridged to
// the device. The device has no registers: the adapter does
// the IEEE 1284 work itself. Forward bytes go out on bulk OUT in the order issued; the BIOS
// status is built from GET_PORT_STATUS and the bulk OUT state; the program's nibble-mode
// handshake is answered here by the peripheral model, with the reply bytes read from bulk IN.
// Every way out (the destructor runs on normal and fatal ends and on signals) sends what is
// gathered, releases the interface and gives it back to the kernel's printer driver.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/reason.h"
#include "io/trace.h"
#include "machine/clock.h"
#include "machine/lpt_device.h"
#include "ports/reply_channel.h"
#include "ports/usb_device.h"
#include "ports/usb_selector.h"
#include "printer/interpreter.h"
#include "printer/nibble_peripheral.h"

namespace ports {

class UsbPort final : public machine::LptDevice, public ReplyChannel, private printer::ReplySource {
  public:
    // The printer class's soft reset: the printer drops what its parser holds, and what it had
    // to say goes with it (an nInit pulse of the program's becomes one too).
    void soft_reset();
    static constexpr std::uint16_t NOMINAL_BASE = 0x378;
    // Forward bytes are gathered up to this many into one bulk OUT transfer.
    static constexpr std::size_t GATHER_BYTES = 4096;
    // A bulk OUT transfer the printer does not take within this long (NAKs, or a stall that
    // clearing the halt does not cure) is lost, as a PC BIOS loses a byte on its time-out.
    static constexpr unsigned OUT_TIMEOUT_MS = 5000;
    // At negotiation the reply is looked for this long. The printer has its reply ready within
    // the 100 ms the program pauses before it negotiates, but the request reaches it only when
    // the host controller has sent it and the reply comes back a USB frame at a time, so the
    // wait covers several frames and a slow adapter; a printer with nothing to say costs no
    // more than this per exchange.
    static constexpr unsigned NEGOTIATION_REPLY_WAIT_MS = 300;
    // A reply longer than one bulk IN transfer is read on with this shorter wait.
    static constexpr unsigned CONTINUATION_WAIT_MS = 20;
    // The port status lines (paper, select, error) change at human speed: one GET_PORT_STATUS
    // serves this long.
    static constexpr std::uint64_t PORT_STATUS_FRESH_US = 10'000;

    // Finds, opens and claims the device the selector names. On failure returns nothing and sets
    // `error` to what went wrong and how to fix it, and `reason` (where given) to its class.
    static std::unique_ptr<UsbPort> open(const UsbSelector& selector, machine::Clock& clock,
                                         io::Trace& trace, std::string& error,
                                         io::Reason* reason = nullptr);
    // LPT1 over any transport (the fuzzers' stand-in for a device).
    static std::unique_ptr<UsbPort> over(std::unique_ptr<UsbTransport> transport,
                                         machine::Clock& clock, io::Trace& trace);
    ~UsbPort() override;
    UsbPort(const UsbPort&) = delete;
    UsbPort& operator=(const UsbPort&) = delete;

    // "usb:1-2 04b8:0005"
    const std::string& name() const { return device_->name(); }
    const std::string& device_id() const { return device_->device_id(); }
    // Sends what is gathered. Called before the program pauses or waits, so that the printer
    // has a request before the time the program gives it to answer.
    void flush();
    // The end of the session: what is gathered is sent, the interface released and the kernel's
    // driver bound again. The destructor does it too; once is enough.
    void close();
    // Why the session ended from the port's side (the device was unplugged), or empty.
    const std::string& failure() const { return failure_; }
    // Bytes the printer did not take (time-outs), for the end of the session.
    std::size_t bytes_lost() const { return bytes_lost_; }

    // ReplyChannel: the reply straight from bulk IN, after the request has gone out.
    std::string read_reply() override;

    std::uint16_t base() const override { return NOMINAL_BASE; }
    std::uint8_t bios_print(std::uint8_t byte, machine::ForwardPath path) override;
    std::uint8_t bios_status() override;
    std::uint8_t read_register(int offset) override;
    void write_register(int offset, std::uint8_t value) override;
    std::optional<std::uint8_t> print_wait_status() const override { return print_wait_; }
    void end_print_wait() override { end_print_wait_ = print_wait_.has_value(); }

  private:
    UsbPort(std::unique_ptr<UsbTransport> device, machine::Clock& clock, io::Trace& trace)
        : device_(std::move(device)), clock_(clock), trace_(trace) {}
    // The compatibility-mode status register as the adapter's state gives it.
    std::uint8_t compat_status();
    // Reads bulk IN for up to `wait_ms`; false when nothing came.
    bool read_in(unsigned wait_ms);
    // A libusb error that means the device is gone ends the session.
    void check_gone(int rc, const char* what);
    [[noreturn]] void gone(const char* what);
    // The first `count` gathered bytes were taken by the device.
    void taken(std::size_t count);

    // printer::ReplySource
    bool has_reply_data() const override { return !replies_.empty(); }
    std::uint8_t peek_reply_byte() const override { return replies_.front(); }
    void consume_reply_byte() override { replies_.pop_front(); }

    std::unique_ptr<UsbTransport> device_;
    machine::Clock& clock_;
    io::Trace& trace_;
    bool dead_ = false;  // unplugged or closed: no more transfers
    std::string failure_;
    std::vector<std::uint8_t> gathered_;
    std::vector<machine::ForwardPath> gathered_paths_;
    std::uint64_t retry_at_ = 0;  // while stalled: the next retry from a status read
    bool out_stalled_ = false;    // the last transfer was not taken: busy until one is
    std::size_t bytes_lost_ = 0;
    std::uint8_t port_status_ = 0;
    std::uint64_t port_status_at_ = 0;
    bool port_status_known_ = false;
    std::deque<std::uint8_t> replies_;
    printer::NibblePeripheral peripheral_{*this};
    // The forward bytes read as the printer reads them, to know where a frame ends: a frame
    // (a command, a service frame, a request) goes out whole in one transfer as it ends; what
    // is printed (text, bands, line and form feeds) is gathered on, up to GATHER_BYTES or the
    // program's next pause or wait.
    struct Frames final : printer::InterpreterSink {
        bool printing = false;  // the last command completed put something on paper
        void band(const printer::BandHeader&, std::span<const std::uint8_t>) override {
            printing = true;
        }
        void text(char) override { printing = true; }
        void line_feed() override { printing = true; }
        void carriage_return() override { printing = true; }
        void form_feed() override { printing = true; }
        void vertical_move(int) override { printing = true; }
        void completed(std::string_view) override {}
        bool keeps_descriptions() const override { return false; }
        bool keeps_log() const override { return false; }
    } frame_sink_;
    printer::Interpreter frames_{frame_sink_};
    std::string reply_trace_;
    std::uint8_t data_ = 0;
    std::uint8_t control_ = 0x0C;
    bool end_print_wait_ = false;             // asked to end the wait under way
    std::optional<std::uint8_t> print_wait_;  // the BIOS status while a transfer waits
};

}  // namespace ports
