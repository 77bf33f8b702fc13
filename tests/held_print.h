// SPDX-License-Identifier: MIT
// A device whose BIOS print call holds the byte, as a port's own wait does for a printer that
// does not take it (ppdev's busy poll, a USB bulk OUT that stalls).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "lpt/registers.h"
#include "machine/clock.h"
#include "machine/lpt_device.h"
#include "pass_through.h"

namespace test {

// The byte is held, the printer off line (not selected and busy), for `slices` pauses of
// `slice_us` on `clock`, `between_slices` called after each (what the session's clock does
// between two slices), and then taken by `inner`; a wait ended when asked (Esc), or once `over`
// says the test has seen what it looks for, loses the byte as the BIOS time-out does.
class HeldPrint final : public PassThrough {
  public:
    HeldPrint(machine::LptDevice& inner, machine::Clock& clock, std::uint64_t slice_us, int slices)
        : PassThrough(inner), clock_(clock), slice_us_(slice_us), slices_(slices) {}
    std::function<void()> between_slices;
    std::function<bool()> over;
    bool ended = false;  // the last wait was ended when asked

    std::uint8_t bios_print(std::uint8_t byte, machine::ForwardPath path) override {
        const machine::PrintWait wait(held_);
        held_ = 0;
        end_ = false;
        int slice = 0;
        for (; slice < slices_ && !end_ && !(over && over()); ++slice) {
            clock_.pause_us(slice_us_);
            if (between_slices) between_slices();
        }
        held_.reset();
        ended = std::exchange(end_, false);
        if (slice < slices_) return lpt::BIOS_TIMEOUT;
        return inner_.bios_print(byte, path);
    }
    std::optional<std::uint8_t> print_wait_status() const override { return held_; }
    void end_print_wait() override { end_ = held_.has_value(); }

  private:
    machine::Clock& clock_;
    std::uint64_t slice_us_;
    int slices_;
    std::optional<std::uint8_t> held_;  // the BIOS status the wait reads while it lasts
    bool end_ = false;
};

}  // namespace test
