// SPDX-License-Identifier: MIT
#include "io/trace.h"

namespace io {

// Gathers received bytes into a pending line and writes it out as hexadecimal text when something
// ends it. Replies and comments first flush that line, so the log keeps the order of events. With
// no output set, the logging calls do nothing.
std::string hex_bytes(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : bytes) {
        if (!s.empty()) s += ' ';
        s += DIGITS[b >> 4];
        s += DIGITS[b & 0x0F];
    }
    return s;
}

std::string hex_byte(unsigned value) {
    const char c = static_cast<char>(value & 0xFF);
    return hex_bytes(std::string_view(&c, 1));
}

void Trace::received(std::uint8_t byte, machine::ForwardPath path) {
    if (!out_) return;
    // A full line is ended by the 33rd byte, not the 32nd, so a description arriving right after
    // the 32nd still lands on it.
    if (pending_count_ > 0 && (path != pending_path_ || pending_count_ == BYTES_PER_LINE))
        end_line();
    pending_path_ = path;
    if (pending_count_ > 0) pending_ += ' ';
    pending_ += hex_byte(byte);
    ++pending_count_;
}

void Trace::describe(std::string_view description) {
    if (!out_) return;
    // With no bytes waiting, the description becomes a comment line instead of being lost.
    if (pending_count_ == 0) {
        comment(description);
        return;
    }
    write_line('>', pending_, description);
    pending_.clear();
    pending_count_ = 0;
}

void Trace::end_line() {
    if (!out_ || pending_count_ == 0) return;
    write_line('>', pending_, {});
    pending_.clear();
    pending_count_ = 0;
}

void Trace::sent(std::string_view bytes, std::string_view description) {
    if (!out_) return;
    end_line();
    write_line('<', hex_bytes(bytes), description);
}

void Trace::comment(std::string_view text) {
    if (!out_) return;
    end_line();
    *out_ << "# " << text << '\n' << std::flush;
    check_written();
}

void Trace::check_written() {
    if (failed_ || out_->good()) return;
    // Set before the callback runs, so a callback that logs again cannot set itself off.
    failed_ = true;
    if (on_error_) on_error_();
}

void Trace::write_line(char direction, std::string_view hex, std::string_view description) {
    *out_ << direction << ' ' << hex;
    if (!description.empty()) *out_ << "  # " << description;
    *out_ << '\n' << std::flush;
    check_written();
}

}  // namespace io
