// SPDX-License-Identifier: MIT
// The peripheral side of IEEE 1284 nibble mode: it remembers the last level of each host line and
// acts on the states the standard defines (event 1 is "1284 Active high and HostBusy low",
// whichever order the lines reached it in; a new event 1 restarts a negotiation; nInit low resets
// the interface), and drives the status lines. It answers at once, so it works against any
// correct host whatever its pauses and its order of writes are.
#pragma once

#include <cstdint>
#include <string>

namespace printer {

// Where reply bytes come from.
class ReplySource {
  public:
    virtual ~ReplySource() = default;
    virtual bool has_reply_data() const = 0;
    virtual std::uint8_t peek_reply_byte() const = 0;
    virtual void consume_reply_byte() = 0;
};

class NibblePeripheral {
  public:
    enum class Fault {
        None,
        SilentNegotiation,    // never answers: nAck high, nFault low throughout
        AckStuckHigh,         // nAck never goes low
        AckStuckLow,          // nAck never goes high
        StallAfterLowNibble,  // sends low nibbles but never a high one
    };
    enum class Phase {
        Compatibility,
        Negotiating,     // events 2-4
        Rejected,        // a mode it does not have was requested
        ReverseIdle,     // nibble mode, HostBusy high between bytes
        LowNibble,       // low nibble on the lines, nAck low
        BetweenNibbles,  // low nibble taken, nAck high again
        HighNibble,      // high nibble on the lines, nAck low
        Terminating,     // events 23-24 answered
        TerminatingAck,  // events 26-27 answered
    };

    explicit NibblePeripheral(ReplySource& source) : source_(source) {}

    void set_fault(Fault f) { fault_ = f; }
    Phase phase() const { return phase_; }
    bool in_nibble_mode() const { return phase_ != Phase::Compatibility; }

    // A write of the control register, with the data lines as they stand.
    void control_written(std::uint8_t control, std::uint8_t data_lines);
    // The status register; `compat_status` is what the printer shows in compatibility mode.
    std::uint8_t status(std::uint8_t compat_status) const;

    // Bytes transferred since the last call (for the trace).
    std::string take_transferred();
    // A text for the trace when a protocol step was out of order.
    std::string take_protocol_note();
    // True once after nInit went low: the printer resets its interface as ESC @ does.
    bool take_reset();

  private:
    void event_1284_active_low();
    void put_nibble(int nibble);

    ReplySource& source_;
    Fault fault_ = Fault::None;
    Phase phase_ = Phase::Compatibility;
    bool host_busy_low_ = false;  // nAutoFd driven low
    bool strobe_low_ = false;
    bool active_ = false;  // nSelectIn high: 1284 Active
    bool init_low_ = false;
    bool reset_ = false;
    std::uint8_t extensibility_ = 0xFF;
    std::uint8_t lines_ = 0;  // the status bits the peripheral drives in nibble mode
    std::string transferred_;
    std::string note_;
};

}  // namespace printer
