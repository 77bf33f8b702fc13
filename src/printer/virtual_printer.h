// SPDX-License-Identifier: MIT
// The virtual printer on LPT1: it accepts every forward byte in order whichever path it came by,
// answers over the nibble-mode reverse channel, keeps its EEPROM, and prints pages.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "io/hook.h"
#include "io/trace.h"
#include "machine/clock.h"
#include "machine/lpt_device.h"
#include "printer/eeprom.h"
#include "printer/interpreter.h"
#include "printer/nibble_peripheral.h"
#include "printer/page.h"

namespace printer {

// Replies, each ending with 0C:
//   identification  "MFG:RUVIZ;CMD:BDC,RASTER;MDL:VUDOVO 710;CLS:PRINTER;DES:Revur VUDOVO 710;"
//   EEPROM          "@BDC PS\r\nEE:aadd;"  aa the address, dd the byte: positions 14 and 15
//   status          "@BDC ST\r\nST:ss;"    ss 00 idle, 04 cleaning finished; never an answer
std::string identification_reply_text();
std::string eeprom_reply(std::uint8_t address, std::uint8_t value);
std::string status_reply(std::uint8_t state);

struct ReceivedByte {
    std::uint8_t byte;
    machine::ForwardPath path;
};

// What keeps the printer from taking bytes, with the status lines a real printer sets for it:
//   Busy        Busy high, Select high, nFault high (its input buffer full)
//   Deselected  Select low, not busy: the SEL button, bytes are not taken
//   Offline     Busy high, Select low, nFault low (switched off, cable out)
//   PaperOut    Busy high, Select high, PError high, nFault low
//   Error       Busy high, Select high, nFault low (carriage jam, cover open)
//   ErrorNotBusy  Select high, nFault low, not busy: an error the printer does not hold the cable
//               busy for; the bytes it is strobed are not taken
enum class NotReady { None, Busy, Deselected, Offline, PaperOut, Error, ErrorNotBusy };

class VirtualPrinter final : public machine::LptDevice,
                             private InterpreterSink,
                             private ReplySource {
  public:
    static constexpr std::uint16_t BASE_PORT = 0x378;
    static constexpr int EE_BID_ADJUSTMENT = 0x12;
    // This head's own bi-directional error, in dots at 360 dpi: a return pass lands this far
    // left of where the Bi-D value puts it. The factory image stores 0 at 12h, which does not
    // match it: on a fresh printer the Bi-D patterns (present value -2, 0, +2) show +2 straight,
    // and the check page shows the return passes 2 dots off until the value is set to +2.
    static constexpr int MECHANICAL_BIDI_ERROR = 2;
    static constexpr std::uint64_t FOREVER = std::numeric_limits<std::uint64_t>::max();
    // One head cleaning cycle holds the mechanism this long. The cable side goes on taking bytes
    // into the input buffer meanwhile: identification, EEPROM and initialise commands are
    // answered at once, printing and motor commands wait for the mechanism in order.
    static constexpr std::uint64_t CLEANING_CYCLE_US = 60'000'000;
    // The input buffer: while commands wait for the mechanism, a buffer this full makes the
    // printer busy on the cable until the mechanism takes them.
    static constexpr std::size_t INPUT_BUFFER_BYTES = 64 * 1024;
    // The BIOS gives up on a busy printer after this long, with bit 0 (time-out) set.
    static constexpr std::uint64_t BIOS_TIMEOUT_US = 2'000'000;
    static constexpr std::uint64_t BIOS_POLL_US = 100;

    VirtualPrinter(machine::Clock& clock, io::Trace& trace);

    // machine::LptDevice
    std::uint16_t base() const override { return BASE_PORT; }
    std::uint8_t bios_print(std::uint8_t byte, machine::ForwardPath path) override;
    std::uint8_t bios_status() override;
    std::optional<std::uint8_t> print_wait_status() const override { return print_wait_; }
    void end_print_wait() override { end_print_wait_ = print_wait_.has_value(); }
    std::uint8_t read_register(int offset) override;
    void write_register(int offset, std::uint8_t value) override;

    // Takes bytes as the DOS printer device would send them; a ready printer takes them at once.
    void print(const std::uint8_t* bytes, std::size_t count);

    // The printer behind a USB printer-class adapter: the adapter reads the reverse channel for
    // bulk IN (up to `max` bytes of the queued replies, traced as sent) and the status lines
    // for GET_PORT_STATUS.
    std::string read_reply_bytes(std::size_t max);
    std::uint8_t status_lines() {
        serve_mechanism();
        return compat_status();
    }

    // The session ends, however it ends: commands waiting for the mechanism are carried out and
    // a sheet with ink on it is ejected and written.
    void finish();

    Eeprom& eeprom() { return eeprom_; }
    PageRenderer& pages() { return pages_; }
    // Every byte received, with its path, for tests; a long session turns this off so that its
    // memory does not grow with what it prints.
    void keep_received(bool on) { keep_received_ = on; }
    const std::vector<ReceivedByte>& received() const { return received_; }
    std::string received_bytes() const;
    std::string received_bytes(machine::ForwardPath path) const;
    void clear_received() { received_.clear(); }
    // Called with every byte the printer takes, after it is recorded.
    void on_received(std::function<void(const ReceivedByte&)> f) { on_received_ = std::move(f); }
    // What the printer could not take (malformed input, lost bytes): the first MAX_LOG_KEPT
    // messages; the trace has all of them.
    const std::vector<std::string>& log() const { return log_; }
    static constexpr std::size_t MAX_LOG_KEPT = 256;
    // Called when a sheet is ejected: the PNG written, or why none could be.
    [[nodiscard]] auto on_page(
        std::function<void(const std::string& path, const std::string& error)> f) {
        return on_page_.set(std::move(f));
    }
    // The same, for the service record, which keeps the page's file.
    [[nodiscard]] auto on_page_file(std::function<void(const std::string& path)> f) {
        return on_page_file_.set(std::move(f));
    }
    std::uint8_t control_register() const { return control_; }
    bool remote_mode() const { return interpreter_.remote_mode(); }
    bool between_commands() const { return interpreter_.between_commands(); }
    // The Bi-D adjustment at 20 IPS, as the EEPROM holds it at 12h.
    int bidi_value() const { return static_cast<std::int8_t>(eeprom_.read(EE_BID_ADJUSTMENT)); }
    const std::vector<std::string>& pages_written() const { return pages_written_; }

    // Faults on demand.
    void set_not_ready(NotReady kind, std::uint64_t duration_us = FOREVER);
    void set_answers_requests(bool on) { answers_ = on; }
    // EEPROM write frames are taken and ignored, as by a printer whose EEPROM has failed.
    void set_eeprom_write_protected(bool on) { eeprom_write_protected_ = on; }
    // Once it has taken `writes` EEPROM writes, the printer goes off line (switched off between
    // two writes); 0: never.
    void set_offline_after_writes(int writes) { offline_after_writes_ = writes; }
    void set_nibble_fault(NibblePeripheral::Fault f) { peripheral_.set_fault(f); }
    void queue_status_replies_before_next_answer(int n) { status_replies_before_answer_ = n; }
    void set_identification_text(std::string text) { identification_ = std::move(text); }
    // The next answer is these bytes exactly, in place of what the request would get.
    void set_next_reply(std::string bytes) { next_reply_override_ = std::move(bytes); }
    void set_mechanical_bidi_error(int e) { pages_.set_mechanical_bidi_error(e); }

  private:
    // What keeps the printer from taking a byte now; None when it is ready.
    NotReady readiness() const;
    std::uint8_t compat_status() const;
    void accept(std::uint8_t byte, machine::ForwardPath path);
    bool mechanism_busy() const {
        return cleaning_until_ != 0 && clock_.now_us() < cleaning_until_;
    }
    // Runs a command that needs the mechanism now, or after what waits for it.
    void mechanism(std::function<void()> command);
    // Runs what waited for the mechanism once it is free.
    void serve_mechanism();
    void answer(std::string reply);
    void check_news();

    // InterpreterSink
    using InterpreterSink::remote_mode;  // the sink's remote_mode(bool), apart from the query
    void initialize() override;
    void identification_request() override;
    void remote_command(std::string_view name, std::span<const std::uint8_t> params) override;
    void eeprom_write(std::uint8_t address, std::uint8_t value) override;
    void eeprom_read_request(std::uint8_t address) override;
    void bid_write(std::uint8_t mode, int value) override;
    void motor_drive(char motor, std::span<const std::uint8_t> params) override;
    void line_spacing(int units) override {
        mechanism([this, units] { pages_.line_spacing(units); });
    }
    void unit(int units) override {
        mechanism([this, units] { pages_.unit(units); });
    }
    void direction(bool unidirectional) override {
        mechanism([this, unidirectional] { pages_.direction(unidirectional); });
    }
    void band(const BandHeader& header, std::span<const std::uint8_t> data) override;
    void vertical_move(int units) override {
        mechanism([this, units] { pages_.vertical_move(units); });
    }
    void carriage_return() override {
        mechanism([this] { pages_.carriage_return(); });
    }
    void line_feed() override {
        mechanism([this] { pages_.line_feed(); });
    }
    void form_feed() override;
    void eject();
    void sheet_ejected(const std::string& path, const std::string& error);
    void text(char c) override {
        mechanism([this, c] { pages_.text(c); });
    }
    void completed(std::string_view description) override { trace_.describe(description); }
    void log(std::string_view message) override;
    // Band data the interpreter only stores, taken as accept() takes it byte by byte.
    void accept_plain(std::span<const std::uint8_t> bytes);
    bool keeps_descriptions() const override { return trace_.enabled(); }
    bool keeps_log() const override { return trace_.enabled() || log_.size() < MAX_LOG_KEPT; }

    // ReplySource
    bool has_reply_data() const override { return !replies_.empty(); }
    std::uint8_t peek_reply_byte() const override;
    void consume_reply_byte() override;

    machine::Clock& clock_;
    io::Trace& trace_;
    Eeprom eeprom_;
    Interpreter interpreter_{*this};
    NibblePeripheral peripheral_{*this};
    PageRenderer pages_;
    std::vector<ReceivedByte> received_;
    bool keep_received_ = true;
    std::function<void(const ReceivedByte&)> on_received_;
    io::Hook<void(const std::string&, const std::string&)> on_page_;
    io::Hook<void(const std::string&)> on_page_file_;
    std::vector<std::string> log_;
    std::vector<std::string> pages_written_;
    std::deque<std::string> replies_;
    std::size_t reply_offset_ = 0;
    int offline_after_writes_ = 0;
    bool end_print_wait_ = false;
    int eeprom_writes_taken_ = 0;
    std::string reply_trace_;
    std::uint8_t data_ = 0;
    std::uint8_t control_ = 0x0C;
    NotReady not_ready_ = NotReady::None;
    std::optional<std::uint8_t> print_wait_;  // the BIOS status while bios_print waits
    std::uint64_t not_ready_until_ = 0;
    std::uint64_t cleaning_until_ = 0;
    std::deque<std::function<void()>> waiting_for_mechanism_;
    std::size_t buffered_bytes_ = 0;
    bool cleaning_news_pending_ = false;
    bool answers_ = true;
    bool eeprom_write_protected_ = false;
    int status_replies_before_answer_ = 0;
    std::string identification_;
    std::string next_reply_override_;
};

}  // namespace printer
