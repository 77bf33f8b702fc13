// SPDX-License-Identifier: MIT
#include "session/wait_bound.h"

#include "link/port.h"
#include "lpt/registers.h"
#include "machine/machine.h"

namespace session {

namespace {

constexpr std::uint64_t SAY_AGAIN_S = 5;

}  // namespace

WaitBound::WaitBound(StopGuard& guard, machine::Clock& clock, std::uint64_t wait_s, Say say,
                     GiveUp give_up)
    : guard_(guard),
      clock_(clock),
      wait_s_(wait_s),
      say_(std::move(say)),
      give_up_(std::move(give_up)),
      status_hold_(guard_.on_status([this](std::uint8_t s) { observe(s); })),
      taken_hold_(guard_.on_taken([this] {
          watch_.ready();
          said_.clear();
      })) {}

std::uint64_t WaitBound::limit_s(std::uint8_t s) const {
    return wait_s_ +
           (vudovo::printer_needs_attention(s) ? 0 : vudovo::PRINTER_BUSY_GRACE_MS / 1000);
}

void WaitBound::between_slices() {
    // A give-up thrown from here passes through the guard's bios_print(), which resets its
    // in-print flag on the way.
    if (const auto s = guard_.print_wait_status()) observe(*s);
}

void WaitBound::observe(std::uint8_t s) {
    const std::uint64_t now = clock_.now_us();
    const std::string text = watch_.observe(s, now);
    if (text.empty()) return;
    const std::uint64_t waited_s = watch_.waited_us(now) / 1'000'000;
    const std::string state = text.substr(0, text.find(';'));  // "LPT1: printer off line for 3 s"
    if (lpt::bios_takes_bytes(s)) {
        // Nothing waits: an error the printer reports while it takes bytes, said once.
        if (text != error_said_) say_(text);
        error_said_ = text;
        return;
    }
    if (said_.empty() || waited_s >= said_at_s_ + SAY_AGAIN_S) {
        say_(state);
        said_ = state;
        said_at_s_ = waited_s;
    }
    if (waited_s >= limit_s(s)) {
        const std::string reason =
            "gave up after --wait " + std::to_string(wait_s_) + " s: " + state;
        const io::Reason code = ReadinessWatch::reason_of(s);
        if (give_up_) give_up_(code, reason);
        throw machine::ProgramExit{vudovo::LINK_FAILURE_STATUS, reason, code};
    }
}

}  // namespace session
