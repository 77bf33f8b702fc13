// SPDX-License-Identifier: MIT
// The wall clock for the terminal: pauses really sleep, hardware accesses cost nothing extra.
#pragma once

#include <chrono>
#include <functional>

#include "io/hook.h"
#include "machine/clock.h"

namespace session {

class RealClock final : public machine::Clock {
  public:
    RealClock() : start_(std::chrono::steady_clock::now()) {}
    std::uint64_t now_us() const override;
    // Sleeps in short slices and calls `between_slices` after each, so a signal is seen soon.
    void pause_us(std::uint64_t us) override;
    void charge_us(std::uint64_t) override {}
    [[nodiscard]] auto set_between_slices(std::function<void()> f) {
        return between_slices_.set(std::move(f));
    }

  private:
    std::chrono::steady_clock::time_point start_;
    io::Hook<void()> between_slices_;
};

}  // namespace session
