// SPDX-License-Identifier: MIT
// The printer's replies out of the bytes its reverse channel brings: one exchange (a PPNEGOT
// and its read() calls, bulk IN transfers, a kernel-order nibble exchange) may bring part of a
// reply, one reply, or several; the splitter hands them out one at a time, each up to and with
// its end mark 0Ch, and keeps what follows for the next. Pure: no port, no clock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ports {

class ReplySplitter {
  public:
    static constexpr char END_MARK = 0x0C;
    // Bytes without an end mark past this many are handed out as a reply of their own: a
    // printer that sends garbage and never an end mark cannot grow the buffer without bound.
    static constexpr std::size_t MAX_REPLY = 4096;

    // The bytes one exchange brought, in order.
    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next reply, up to and with its end mark. With `exchange_over`, bytes left without an
    // end mark count as a reply too (the printer ended its data there); otherwise they wait for
    // the next exchange. False when there is none.
    bool next(std::string& reply, bool exchange_over);
    // Whether bytes wait for the next reply.
    bool empty() const { return buffer_.empty(); }
    // Forgets what waits (the printer's interface was reset).
    void clear() { buffer_.clear(); }

  private:
    std::string buffer_;
};

}  // namespace ports
