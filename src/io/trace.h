// SPDX-License-Identifier: MIT
// A readable log of every byte each way: "> " bytes the printer received, "< " bytes it sent,
// upper-case hexadecimal pairs, optionally "  # description". Comment lines begin with "#".
// Each line is flushed as it is written, so a trace survives a crash.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "machine/lpt_device.h"

namespace io {

class Trace {
  public:
    explicit Trace(std::ostream* out = nullptr) : out_(out) {}
    ~Trace() { end_line(); }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    void set_output(std::ostream* out) { out_ = out; }
    // Called once, when a line cannot be written (a full disk).
    void on_error(std::function<void()> f) { on_error_ = std::move(f); }
    bool failed() const { return failed_; }
    bool enabled() const { return out_ != nullptr; }

    // A forward byte. Bytes of one path run together on a line; a change of path, a reply, a
    // description or a full line ends it.
    void received(std::uint8_t byte, machine::ForwardPath path);
    // Ends the current forward line with a description of what it completed.
    void describe(std::string_view description);
    // A whole reply, as the printer sent it.
    void sent(std::string_view bytes, std::string_view description);
    // A comment line (malformed input, pages written).
    void comment(std::string_view text);
    // Ends the current forward line, if any.
    void end_line();

  private:
    static constexpr int BYTES_PER_LINE = 32;
    void write_line(char direction, std::string_view hex, std::string_view description);

    void check_written();

    std::ostream* out_;
    std::function<void()> on_error_;
    bool failed_ = false;
    std::string pending_;
    int pending_count_ = 0;
    machine::ForwardPath pending_path_ = machine::ForwardPath::Stream;
};

std::string hex_bytes(std::string_view bytes);
// One byte as two upper-case hexadecimal digits.
std::string hex_byte(unsigned value);

}  // namespace io
