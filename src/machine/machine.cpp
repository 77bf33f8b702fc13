// SPDX-License-Identifier: MIT
#include "machine/machine.h"

#include <stdexcept>

#include "lpt/registers.h"

namespace machine {

namespace {

// Plays the PC beneath the program: DOS and BIOS calls, port accesses and pauses come in as
// methods and go out to the console, the key source, the clock or the LPT device. When a
// transcript is on, these calls are also logged through record. State carries over between calls:
// empty keyboard polls add up until the program counts as waiting for a key, and a printer status
// poll marks the next BIOS print as Block. Machines nest, each restoring its predecessor when
// destroyed, so they must be destroyed in reverse order of construction.
Machine* current_machine = nullptr;
constexpr int LPT_REGISTERS = 3;

}  // namespace

// previous_ takes the old current machine before the body replaces it. Without a device the port
// word is 0, the same value a device gives for an absent port, so the printer paths test for both.
Machine::Machine(Clock& clock, KeySource& keys, LptDevice* lpt)
    : clock_(clock),
      keys_(keys),
      lpt_(lpt),
      lpt1_word_(lpt != nullptr ? lpt->base() : 0),
      previous_(current_machine) {
    current_machine = this;
}

Machine::~Machine() {
    current_machine = previous_;
}

Machine& Machine::current() {
    if (current_machine == nullptr) throw std::logic_error("no machine is running");
    return *current_machine;
}

// Folds a run of equal lines into one: "pause 1" three times becomes "pause 1 x3". last_line_
// keeps the text without its count, so the comparison still matches after the stored line has been
// rewritten.
void Machine::record(std::string line) {
    if (!transcript_) return;
    if (!transcript_->empty() && line == last_line_) {
        transcript_->back() = line + " x" + std::to_string(++last_count_);
        return;
    }
    last_line_ = line;
    last_count_ = 1;
    transcript_->push_back(std::move(line));
}

namespace {

std::string hex2(unsigned v) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    return {DIGITS[(v >> 4) & 15], DIGITS[v & 15]};
}

// Text as written, with control bytes as <hh>.
std::string shown(const void* bytes, std::size_t count) {
    std::string s;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7F) {
            s += static_cast<char>(p[i]);
        } else {
            s += '<';
            s += hex2(p[i]);
            s += '>';
        }
    }
    return s;
}

constexpr const char* REGISTER_NAMES[] = {"data", "status", "control"};

}  // namespace

int Machine::dos_write(int handle, const void* bytes, std::size_t count) {
    activity();
    if (transcript_) {
        std::string line = "dos write ";
        line += std::to_string(handle);
        line += " \"";
        line += shown(bytes, count);
        line += '"';
        record(std::move(line));
    }
    if (handle == 1 || handle == 2) {
        console_.write(bytes, count);
        return static_cast<int>(count);
    }
    if (handle == 4) {
        // The DOS printer device prints through the BIOS; a time-out or error fails the write.
        if (lpt_ == nullptr || lpt1_word_ == 0) return -1;
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        // Bytes go out one at a time, so if the third fails, two have already been printed and the
        // result is still -1, not 2.
        for (std::size_t i = 0; i < count; ++i) {
            clock_.charge_us(BIOS_CALL_US);
            if (lpt_->bios_print(p[i], ForwardPath::Stream) &
                (lpt::BIOS_TIMEOUT | lpt::BIOS_IO_ERROR)) {
                return -1;
            }
        }
        return static_cast<int>(count);
    }
    return -1;
}

// The source may block only once enough empty polls have passed; until then it just delivers what
// has arrived. The notice goes out before the poll, since a blocking poll would hold it back.
// Overflow is cut from the back, so of 17 keys the first 15 stay.
void Machine::fill_key_buffer() {
    bool waiting = idle_polls_ >= IDLE_POLLS_BEFORE_WAIT;
    if (waiting) notify(WaitKind::Key);
    keys_.poll(key_buffer_, waiting);
    while (key_buffer_.size() > BIOS_KEY_BUFFER_SLOTS) key_buffer_.pop_back();
}

bool Machine::bios_key_waiting() {
    if (transcript_) record("key waiting");
    if (key_buffer_.empty()) {
        ++idle_polls_;
        fill_key_buffer();
    }
    return !key_buffer_.empty();
}

std::uint16_t Machine::bios_key_read() {
    if (transcript_) record("key read");
    while (key_buffer_.empty()) {
        // A read on an empty buffer is a wait from the start, so the idle count is raised straight
        // to the threshold instead of being built up by polls.
        idle_polls_ = IDLE_POLLS_BEFORE_WAIT;
        fill_key_buffer();
    }
    activity();
    std::uint16_t key = key_buffer_.front();
    key_buffer_.pop_front();
    return key;
}

std::uint8_t Machine::dos_input_status() {
    if (transcript_) record("input status");
    // A status check is not a wait: only the BIOS keystroke poll counts towards idling.
    activity();
    if (key_buffer_.empty()) keys_.poll(key_buffer_, false);
    return key_buffer_.empty() ? 0x00 : 0xFF;
}

void Machine::dos_flush_input() {
    if (transcript_) record("flush input");
    activity();
    // Polling first brings in keys that have already arrived, so that they are cleared with the
    // rest and do not turn up after the flush.
    keys_.poll(key_buffer_, false);
    key_buffer_.clear();
    keys_.flush();
}

std::uint8_t Machine::bios_print_byte(std::uint8_t byte) {
    // The line is made only for a transcript: per byte it would cost more than the call.
    if (transcript_) record("bios print " + hex2(byte));
    activity();
    clock_.charge_us(BIOS_CALL_US);
    // One status poll vouches for one byte: a poll followed by two prints gives Block, then Byte.
    ForwardPath path = status_polled_ ? ForwardPath::Block : ForwardPath::Byte;
    status_polled_ = false;
    if (lpt_ == nullptr || lpt1_word_ == 0) return lpt::BIOS_TIMEOUT;
    return lpt_->bios_print(byte, path);
}

void Machine::bios_print_bytes(const std::uint8_t* bytes, std::size_t count) {
    // A transcript has its line for each call, as the program's loop of calls would make.
    if (transcript_ || lpt_ == nullptr || lpt1_word_ == 0) {
        for (std::size_t i = 0; i < count; ++i) bios_print_byte(bytes[i]);
        return;
    }
    if (count == 0) return;
    activity();
    // Only the first byte can follow a status poll; bios_print_run sends the rest as Byte,
    // matching what single calls would record.
    const ForwardPath first = status_polled_ ? ForwardPath::Block : ForwardPath::Byte;
    status_polled_ = false;
    lpt_->bios_print_run(bytes, count, first, clock_, BIOS_CALL_US);
}

std::uint8_t Machine::bios_printer_status() {
    if (transcript_) record("bios status");
    activity();
    clock_.charge_us(BIOS_CALL_US);
    status_polled_ = true;
    // The time-out status 01 has neither the not-busy nor the selected bit, so bios_takes_bytes
    // sees a printer that is not ready.
    if (lpt_ == nullptr || lpt1_word_ == 0) return lpt::BIOS_TIMEOUT;
    std::uint8_t status = lpt_->bios_status();
    if (!lpt::bios_takes_bytes(status)) notify(WaitKind::Printer);
    return status;
}

std::uint8_t Machine::dos_output_status(int handle) {
    if (transcript_) record("dos output status " + std::to_string(handle));
    activity();
    clock_.charge_us(BIOS_CALL_US);
    if (handle != 4 || lpt_ == nullptr || lpt1_word_ == 0) return 0x00;
    // Ready when the BIOS reports the printer not busy and selected.
    if (lpt::bios_takes_bytes(lpt_->bios_status())) return 0xFF;
    notify(WaitKind::Printer);
    return 0x00;
}

// Maps a port to its register and sets offset only on success. With a base of 378h, ports 378h to
// 37Ah give 0 to 2, and 37Bh is refused.
bool Machine::lpt_register(std::uint16_t port, int& offset) const {
    if (lpt_ == nullptr || lpt1_word_ == 0) return false;
    if (port < lpt1_word_ || port >= lpt1_word_ + LPT_REGISTERS) return false;
    offset = port - lpt1_word_;
    return true;
}

std::uint8_t Machine::port_in(std::uint16_t port) {
    activity();
    clock_.charge_us(PORT_ACCESS_US);
    int offset = 0;
    if (transcript_) {
        // Signed, so that a port below the base comes out negative and is logged by number, not
        // used as an index into REGISTER_NAMES.
        const int o = port - lpt1_word_;
        record(o >= 0 && o < LPT_REGISTERS ? std::string("read ") + REGISTER_NAMES[o]
                                           : "read port " + std::to_string(port));
    }
    if (!lpt_register(port, offset)) return 0xFF;  // an open bus reads all ones
    return lpt_->read_register(offset);
}

void Machine::port_out(std::uint16_t port, std::uint8_t value) {
    activity();
    clock_.charge_us(PORT_ACCESS_US);
    int offset = 0;
    if (transcript_) {
        const int o = port - lpt1_word_;
        record((o >= 0 && o < LPT_REGISTERS ? std::string("write ") + REGISTER_NAMES[o]
                                            : "write port " + std::to_string(port)) +
               " " + hex2(value));
    }
    // A write outside the three registers has no effect on the device, though its time has been
    // charged.
    if (lpt_register(port, offset)) lpt_->write_register(offset, value);
}

void Machine::pause_ms(unsigned ms) {
    if (transcript_) record("pause " + std::to_string(ms));
    activity();
    notify(WaitKind::Pause);
    // Widened before multiplying: in 32 bits the product would wrap for pauses above 4294967 ms.
    clock_.pause_us(static_cast<std::uint64_t>(ms) * 1000);
}

void Machine::end_program(int status) {
    // Leaves by exception, so the program's frames unwind with their destructors run, and whoever
    // catches ProgramExit gets the status.
    throw ProgramExit{status, {}};
}

}  // namespace machine
