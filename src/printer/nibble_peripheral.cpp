// SPDX-License-Identifier: MIT
#include "printer/nibble_peripheral.h"

#include "lpt/registers.h"

namespace printer {

namespace {

constexpr std::uint8_t NIBBLE_MODE_REQUEST = 0x00;
constexpr std::uint8_t NIBBLE_LINES =
    lpt::STATUS_NFAULT | lpt::STATUS_SELECT | lpt::STATUS_PERROR | lpt::STATUS_NBUSY;

}  // namespace

void NibblePeripheral::put_nibble(int nibble) {
    // Data bits 0-2 on nFault, Select, PError; bit 3 on Busy, which the host reads inverted.
    std::uint8_t s = 0;
    if (nibble & 1) s |= lpt::STATUS_NFAULT;
    if (nibble & 2) s |= lpt::STATUS_SELECT;
    if (nibble & 4) s |= lpt::STATUS_PERROR;
    if (!(nibble & 8)) s |= lpt::STATUS_NBUSY;
    lines_ = s;  // nAck low with it (events 8-9)
}

void NibblePeripheral::event_1284_active_low() {
    if (phase_ == Phase::Compatibility) return;
    /* Events 23-24: Busy line high, Xflag high, nFault high, then nAck low. */
    lines_ = lpt::STATUS_SELECT | lpt::STATUS_NFAULT;
    phase_ = Phase::Terminating;
}

void NibblePeripheral::control_written(std::uint8_t control, std::uint8_t data_lines) {
    const bool host_busy_low = control & lpt::CONTROL_NAUTOFD;
    const bool strobe_low = control & lpt::CONTROL_NSTROBE;
    const bool active = !(control & lpt::CONTROL_NSELECTIN);
    const bool init_low = !(control & lpt::CONTROL_NINIT);
    const bool host_busy_fell = host_busy_low && !host_busy_low_;
    const bool host_busy_rose = !host_busy_low && host_busy_low_;
    const bool strobe_fell = strobe_low && !strobe_low_;
    const bool active_rose = active && !active_;
    const bool active_fell = !active && active_;
    const bool init_fell = init_low && !init_low_;
    // Event 1 is a state, "1284 Active high and HostBusy low", whichever line got there last.
    const bool event_1 = active && host_busy_low && !(active_ && host_busy_low_);
    host_busy_low_ = host_busy_low;
    strobe_low_ = strobe_low;
    active_ = active;
    init_low_ = init_low;

    if (init_fell) {
        /* nInit low: the interface is reset, back to compatibility mode. */
        phase_ = Phase::Compatibility;
        note_ = "nInit low: interface reset";
        reset_ = true;
        return;
    }
    if (init_low) return;  // held in reset
    if (fault_ == Fault::SilentNegotiation) return;

    if (active_fell) {
        /* Event 22: 1284 Active low, the host ends nibble mode. */
        event_1284_active_low();
        return;
    }
    // A new negotiation may start from any phase once 1284 Active rises again (a host that
    // abandoned a termination), and from the idle phases whichever line comes last.
    const bool idle = phase_ == Phase::Compatibility || phase_ == Phase::Rejected ||
                      phase_ == Phase::Terminating || phase_ == Phase::TerminatingAck;
    if (event_1 && (active_rose || idle)) {
        if (phase_ != Phase::Compatibility) note_ = "negotiation restarted by event 1";
        /* Event 1 seen: answer with event 2, nAck low, PError, Select, nFault high. */
        extensibility_ = data_lines;
        lines_ = lpt::STATUS_PERROR | lpt::STATUS_SELECT | lpt::STATUS_NFAULT;
        phase_ = Phase::Negotiating;
        return;
    }

    switch (phase_) {
        case Phase::Compatibility:
            break;
        case Phase::Negotiating:
            if (strobe_fell) {
                /* Event 3: the extensibility byte is latched on nStrobe low. */
                extensibility_ = data_lines;
            } else if (!strobe_low && !host_busy_low) {
                /* Event 4 seen: nStrobe and HostBusy high. */
                if (extensibility_ == NIBBLE_MODE_REQUEST) {
                    /* Event 5: PError low, Xflag low, nFault low when data is available;
                       event 6: nAck high. */
                    lines_ = source_.has_reply_data() ? 0 : lpt::STATUS_NFAULT;
                    lines_ |= lpt::STATUS_NACK | lpt::STATUS_NBUSY;
                    phase_ = Phase::ReverseIdle;
                } else {
                    note_ = "mode request not supported";
                    lines_ = lpt::STATUS_NACK | lpt::STATUS_NFAULT | lpt::STATUS_NBUSY;
                    phase_ = Phase::Rejected;
                }
            }
            break;
        case Phase::ReverseIdle:
            if (host_busy_fell && source_.has_reply_data()) {
                /* Events 7-9: HostBusy low; low nibble on the lines, PtrClk low. */
                put_nibble(source_.peek_reply_byte() & 0x0F);
                phase_ = Phase::LowNibble;
            }
            break;
        case Phase::LowNibble:
            if (host_busy_rose) {
                /* Events 10-11: HostBusy high; PtrClk high. */
                lines_ |= lpt::STATUS_NACK;
                phase_ = Phase::BetweenNibbles;
            }
            break;
        case Phase::BetweenNibbles:
            if (host_busy_fell && fault_ != Fault::StallAfterLowNibble) {
                /* Events 7-9 for the high nibble. */
                put_nibble(source_.peek_reply_byte() >> 4);
                phase_ = Phase::HighNibble;
            }
            break;
        case Phase::HighNibble:
            if (host_busy_rose) {
                /* Events 10-11; the byte is taken. nDataAvail tells whether more follows. */
                transferred_ += static_cast<char>(source_.peek_reply_byte());
                source_.consume_reply_byte();
                lines_ = lpt::STATUS_NACK | lpt::STATUS_NBUSY |
                         (source_.has_reply_data() ? 0 : lpt::STATUS_NFAULT);
                phase_ = Phase::ReverseIdle;
            }
            break;
        case Phase::Rejected:
            break;
        case Phase::Terminating:
            if (host_busy_fell) {
                /* Events 26-27: nAck high, lines back to compatibility levels. */
                lines_ = lpt::STATUS_NACK | lpt::STATUS_SELECT | lpt::STATUS_NFAULT;
                phase_ = Phase::TerminatingAck;
            }
            break;
        case Phase::TerminatingAck:
            if (!host_busy_low) {
                /* Event 28: HostBusy high, compatibility mode. */
                phase_ = Phase::Compatibility;
            }
            break;
    }
}

std::uint8_t NibblePeripheral::status(std::uint8_t compat_status) const {
    std::uint8_t s = 0;
    if (fault_ == Fault::SilentNegotiation) {
        s = (compat_status & ~lpt::STATUS_NFAULT) | lpt::STATUS_NACK;
    } else if (phase_ == Phase::Compatibility) {
        s = compat_status;
    } else {
        s = static_cast<std::uint8_t>(lines_ & (NIBBLE_LINES | lpt::STATUS_NACK));
        if (phase_ == Phase::ReverseIdle) {
            // nDataAvail follows the printer's reply data while the host idles: a reply
            // queued meanwhile shows at once.
            s = static_cast<std::uint8_t>(s & ~lpt::STATUS_NFAULT);
            if (!source_.has_reply_data()) s |= lpt::STATUS_NFAULT;
        }
    }
    if (fault_ == Fault::AckStuckHigh) s |= lpt::STATUS_NACK;
    if (fault_ == Fault::AckStuckLow) s &= static_cast<std::uint8_t>(~lpt::STATUS_NACK);
    return s;
}

std::string NibblePeripheral::take_transferred() {
    std::string s;
    s.swap(transferred_);
    return s;
}

bool NibblePeripheral::take_reset() {
    const bool r = reset_;
    reset_ = false;
    return r;
}

std::string NibblePeripheral::take_protocol_note() {
    std::string s;
    s.swap(note_);
    return s;
}

}  // namespace printer
