// SPDX-License-Identifier: MIT
#include "printer/virtual_printer.h"

#include <utility>

#include "lpt/registers.h"

namespace printer {

namespace {

constexpr char REPLY_END = 0x0C;
constexpr std::uint8_t STATUS_IDLE = 0x00;
constexpr std::uint8_t STATUS_CLEANING_DONE = 0x04;

std::string describe_reply(const std::string& r) {
    if (r.rfind("@BDC ST", 0) == 0) return "status reply";
    if (r.rfind("@BDC PS", 0) == 0) return "EEPROM reply";
    if (r.find("MDL:") != std::string::npos || r.find("DES:") != std::string::npos) {
        return "identification reply";
    }
    return "reply";
}

}  // namespace

std::string identification_reply_text() {
    return "MFG:RUVIZ;CMD:BDC,RASTER;MDL:VUDOVO 710;CLS:PRINTER;DES:Revur VUDOVO 710;";
}

std::string eeprom_reply(std::uint8_t address, std::uint8_t value) {
    return "@BDC PS\r\nEE:" + io::hex_byte(address) + io::hex_byte(value) + ";" + REPLY_END;
}

std::string status_reply(std::uint8_t state) {
    return "@BDC ST\r\nST:" + io::hex_byte(state) + ";" + REPLY_END;
}

VirtualPrinter::VirtualPrinter(machine::Clock& clock, io::Trace& trace)
    : clock_(clock), trace_(trace), identification_(identification_reply_text()) {
    pages_.set_mechanical_bidi_error(MECHANICAL_BIDI_ERROR);
    pages_.on_eject(
        [this](const std::string& path, const std::string& error) { sheet_ejected(path, error); });
}

void VirtualPrinter::set_not_ready(NotReady kind, std::uint64_t duration_us) {
    not_ready_ = kind;
    interpreter_.hold();
    not_ready_until_ = duration_us == FOREVER ? FOREVER : clock_.now_us() + duration_us;
}

NotReady VirtualPrinter::readiness() const {
    const std::uint64_t now = clock_.now_us();
    if (not_ready_ != NotReady::None && now < not_ready_until_) return not_ready_;
    if (mechanism_busy() && buffered_bytes_ >= INPUT_BUFFER_BYTES) return NotReady::Busy;
    return NotReady::None;
}

std::uint8_t VirtualPrinter::compat_status() const {
    std::uint8_t s = lpt::STATUS_NACK;
    switch (readiness()) {
        case NotReady::None:
            s |= lpt::STATUS_NBUSY | lpt::STATUS_SELECT | lpt::STATUS_NFAULT;
            break;
        case NotReady::Busy:
            s |= lpt::STATUS_SELECT | lpt::STATUS_NFAULT;
            break;
        case NotReady::Deselected:
            s |= lpt::STATUS_NBUSY | lpt::STATUS_NFAULT;
            break;
        case NotReady::Offline:
            break;  // busy, not selected, nFault low
        case NotReady::PaperOut:
            s |= lpt::STATUS_SELECT | lpt::STATUS_PERROR;
            break;
        case NotReady::Error:
            s |= lpt::STATUS_SELECT;
            break;
        case NotReady::ErrorNotBusy:
            s |= lpt::STATUS_NBUSY | lpt::STATUS_SELECT;
            break;
    }
    return s;
}

std::uint8_t VirtualPrinter::bios_status() {
    serve_mechanism();
    pages_.deliver_written_pages();  // pages the background writer finished, announced here
    return lpt::bios_status_from_register(compat_status());
}

std::uint8_t VirtualPrinter::bios_print(std::uint8_t byte, machine::ForwardPath path) {
    serve_mechanism();
    if (!(compat_status() & lpt::STATUS_NBUSY)) {
        const machine::PrintWait wait(print_wait_);  // ended however the loop ends
        const std::uint64_t start = clock_.now_us();
        end_print_wait_ = false;
        while (!(compat_status() & lpt::STATUS_NBUSY)) {
            if (clock_.now_us() - start >= BIOS_TIMEOUT_US ||
                std::exchange(end_print_wait_, false)) {
                log("byte " + io::hex_byte(byte) + " lost: BIOS time-out");
                return static_cast<std::uint8_t>(bios_status() | lpt::BIOS_TIMEOUT);
            }
            print_wait_ = lpt::bios_status_from_register(compat_status());
            clock_.pause_us(BIOS_POLL_US);
            serve_mechanism();
        }
    }
    if (readiness() == NotReady::Deselected) {
        log("byte " + io::hex_byte(byte) + " lost: printer deselected");
    } else if (readiness() == NotReady::ErrorNotBusy) {
        log("byte " + io::hex_byte(byte) + " lost: printer in error");
    } else {
        accept(byte, path);
    }
    return bios_status();
}

void VirtualPrinter::print(const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        if (readiness() != NotReady::None) {
            bios_print(bytes[i++], machine::ForwardPath::Stream);
            continue;
        }
        serve_mechanism();
        // With nothing waiting for the mechanism the input buffer is empty and the printer stays
        // ready until a byte's command makes it wait or not ready: no time passes in between.
        if (!keep_received_ && !on_received_ && !trace_.enabled()) {
            // Nothing records the bytes: they go straight to the interpreter, which is held
            // when a command has to wait for the mechanism or the printer is made not ready.
            i += interpreter_.feed_until_held({bytes + i, count - i});
            continue;
        }
        do {
            const std::size_t plain = on_received_ ? 0 : interpreter_.plain_data(count - i);
            if (plain > 1) {
                accept_plain({bytes + i, plain});
                i += plain;
            } else {
                accept(bytes[i++], machine::ForwardPath::Stream);
            }
        } while (i < count && waiting_for_mechanism_.empty() && not_ready_ == NotReady::None);
    }
}

std::uint8_t VirtualPrinter::read_register(int offset) {
    serve_mechanism();
    pages_.deliver_written_pages();
    check_news();
    switch (offset) {
        case lpt::DATA:
            return data_;
        case lpt::STATUS:
            return peripheral_.status(compat_status());
        default:
            return lpt::control_as_read(control_);
    }
}

void VirtualPrinter::write_register(int offset, std::uint8_t value) {
    if (offset == lpt::DATA) {
        data_ = value;
        return;
    }
    if (offset != lpt::CONTROL) return;
    const bool strobe_fell = (value & lpt::CONTROL_NSTROBE) && !(control_ & lpt::CONTROL_NSTROBE);
    control_ = value;
    // A byte strobed in compatibility mode (1284 Active low, nStrobe pulled low), as a host
    // that drives the handshake on the registers itself prints it (the kernel's compatibility
    // writer behind a port passed through to this printer).
    if (strobe_fell && (value & lpt::CONTROL_NSELECTIN) && !peripheral_.in_nibble_mode()) {
        serve_mechanism();
        if (readiness() == NotReady::None)
            accept(data_, machine::ForwardPath::Stream);
        else
            log("byte " + io::hex_byte(data_) + " strobed while not ready: lost");
    }
    peripheral_.control_written(value, data_);
    // The bytes of one nibble-mode bracket make one trace line, written when the host ends it.
    reply_trace_ += peripheral_.take_transferred();
    if (!peripheral_.in_nibble_mode() ||
        peripheral_.phase() == NibblePeripheral::Phase::Terminating) {
        if (!reply_trace_.empty()) trace_.sent(reply_trace_, describe_reply(reply_trace_));
        reply_trace_.clear();
    }
    std::string note = peripheral_.take_protocol_note();
    if (!note.empty()) log(note);
    if (peripheral_.take_reset()) {
        // nInit low: what waits in the input buffer is dropped and the printer initialises.
        interpreter_.reset();
        waiting_for_mechanism_.clear();
        buffered_bytes_ = 0;
        mechanism([this] { pages_.initialize(); });
    }
}

std::string VirtualPrinter::received_bytes() const {
    std::string s;
    for (const auto& r : received_) s += static_cast<char>(r.byte);
    return s;
}

std::string VirtualPrinter::received_bytes(machine::ForwardPath path) const {
    std::string s;
    for (const auto& r : received_) {
        if (r.path == path) s += static_cast<char>(r.byte);
    }
    return s;
}

void VirtualPrinter::mechanism(std::function<void()> command) {
    if (!mechanism_busy() && waiting_for_mechanism_.empty()) {
        command();
        return;
    }
    waiting_for_mechanism_.push_back(std::move(command));
    interpreter_.hold();  // what follows is buffered: print() takes it byte by byte
}

void VirtualPrinter::serve_mechanism() {
    if (waiting_for_mechanism_.empty()) return;
    while (!waiting_for_mechanism_.empty() && !mechanism_busy()) {
        auto command = std::move(waiting_for_mechanism_.front());
        waiting_for_mechanism_.pop_front();
        command();  // may start another cycle: what follows then waits again
    }
    if (waiting_for_mechanism_.empty()) buffered_bytes_ = 0;
}

void VirtualPrinter::accept(std::uint8_t byte, machine::ForwardPath path) {
    if (!waiting_for_mechanism_.empty()) ++buffered_bytes_;
    const ReceivedByte received{byte, path};
    if (keep_received_) received_.push_back(received);
    if (on_received_) on_received_(received);
    trace_.received(byte, path);
    interpreter_.feed(byte);
}

void VirtualPrinter::accept_plain(std::span<const std::uint8_t> bytes) {
    // As accept() for each byte, with the input buffer empty and no one told of each byte.
    if (keep_received_) {
        for (const std::uint8_t b : bytes) received_.push_back({b, machine::ForwardPath::Stream});
    }
    if (trace_.enabled()) {
        for (const std::uint8_t b : bytes) trace_.received(b, machine::ForwardPath::Stream);
    }
    interpreter_.feed_plain(bytes);
}

void VirtualPrinter::check_news() {
    // The end of a cleaning cycle is news: a status reply waits for the next exchange.
    if (cleaning_news_pending_ && clock_.now_us() >= cleaning_until_) {
        cleaning_news_pending_ = false;
        if (answers_) replies_.push_back(status_reply(STATUS_CLEANING_DONE));
    }
}

void VirtualPrinter::answer(std::string reply) {
    if (!answers_) return;
    for (; status_replies_before_answer_ > 0; --status_replies_before_answer_) {
        replies_.push_back(status_reply(STATUS_IDLE));
    }
    if (!next_reply_override_.empty()) {
        reply.swap(next_reply_override_);
        next_reply_override_.clear();
    }
    replies_.push_back(std::move(reply));
}

std::uint8_t VirtualPrinter::peek_reply_byte() const {
    return static_cast<std::uint8_t>(replies_.front()[reply_offset_]);
}

void VirtualPrinter::consume_reply_byte() {
    if (++reply_offset_ >= replies_.front().size()) {
        replies_.pop_front();
        reply_offset_ = 0;
    }
}

std::string VirtualPrinter::read_reply_bytes(std::size_t max) {
    serve_mechanism();
    check_news();
    std::string bytes;
    while (bytes.size() < max && !replies_.empty()) {
        bytes += static_cast<char>(peek_reply_byte());
        consume_reply_byte();
    }
    if (!bytes.empty()) trace_.sent(bytes, describe_reply(bytes));
    return bytes;
}

void VirtualPrinter::initialize() {
    mechanism([this] { pages_.initialize(); });
}

void VirtualPrinter::identification_request() {
    answer(identification_ + REPLY_END);
}

void VirtualPrinter::remote_command(std::string_view name, std::span<const std::uint8_t>) {
    if (name == "CH") {
        mechanism([this] {
            cleaning_until_ = clock_.now_us() + CLEANING_CYCLE_US;
            cleaning_news_pending_ = true;
            trace_.comment("printer: head cleaning cycle started");
        });
    } else if (name == "NC") {
        mechanism([this] { pages_.nozzle_check(); });
    } else if (name == "DC") {
        mechanism([this] {
            std::string id;
            for (int i = 0; i < EE_HEAD_ID_LENGTH && eeprom_.read(EE_HEAD_ID + i) != 0; ++i) {
                id += static_cast<char>(eeprom_.read(EE_HEAD_ID + i));
            }
            pages_.head_id_item("HEAD ID " + id);
        });
    } else if (name != "LD" && name != "DA" && name != "DT" && name != "SV") {
        log("unknown remote command " + std::string(name));
    }
}

void VirtualPrinter::eeprom_write(std::uint8_t address, std::uint8_t value) {
    if (eeprom_write_protected_) {
        log("EEPROM write of " + io::hex_byte(address) + " ignored: write-protected");
        return;
    }
    eeprom_.write(address, value);
    if (++eeprom_writes_taken_ == offline_after_writes_) set_not_ready(NotReady::Offline);
}

void VirtualPrinter::eeprom_read_request(std::uint8_t address) {
    answer(eeprom_reply(address, eeprom_.read(address)));
}

void VirtualPrinter::bid_write(std::uint8_t mode, int value) {
    if (mode != 0) {
        log("Bi-d write for mode " + std::to_string(mode) + " not supported");
        return;
    }
    // The 20 IPS value is kept where a read of 12h finds it, and where printing takes it from.
    eeprom_.write(EE_BID_ADJUSTMENT, static_cast<std::uint8_t>(value));
}

void VirtualPrinter::motor_drive(char, std::span<const std::uint8_t> params) {
    const std::size_t count = params.size();
    mechanism([this, count] {
        if (count != 3) log("motor drive with " + std::to_string(count) + " parameters");
    });
}

void VirtualPrinter::band(const BandHeader& header, std::span<const std::uint8_t> data) {
    // The Bi-D value is the EEPROM's as the band prints: from power-on, and after every write.
    if (!mechanism_busy() && waiting_for_mechanism_.empty()) {
        pages_.set_bidi_value(bidi_value());
        pages_.band(header, data);
        return;
    }
    mechanism([this, header, copy = std::vector<std::uint8_t>(data.begin(), data.end())] {
        pages_.set_bidi_value(bidi_value());
        pages_.band(header, copy);
    });
}

void VirtualPrinter::form_feed() {
    mechanism([this] { eject(); });
}

void VirtualPrinter::eject() {
    pages_.form_feed();
}

void VirtualPrinter::sheet_ejected(const std::string& path, const std::string& error) {
    if (!error.empty()) log(error);
    if (!path.empty()) {
        pages_written_.push_back(path);
        trace_.comment("printer: page written to " + path);
        if (on_page_file_) on_page_file_(path);
    }
    if (on_page_) on_page_(path, error);
}

void VirtualPrinter::finish() {
    // What waits for the mechanism is printed, and a sheet with ink on it comes out.
    while (!waiting_for_mechanism_.empty()) {
        auto command = std::move(waiting_for_mechanism_.front());
        waiting_for_mechanism_.pop_front();
        command();
    }
    buffered_bytes_ = 0;
    pages_.form_feed();
    pages_.wait_for_pages();
}

void VirtualPrinter::log(std::string_view message) {
    // A stream of garbage must not grow the memory without end.
    if (log_.size() < MAX_LOG_KEPT) log_.emplace_back(message);
    if (trace_.enabled()) trace_.comment("printer: " + std::string(message));
}

}  // namespace printer
