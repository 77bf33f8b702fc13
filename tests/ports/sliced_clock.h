// SPDX-License-Identifier: MIT
// Virtual time that calls `between` after each pause, as the session's clock looks at the
// keyboard and the wait's bound between its slices.
#pragma once

#include <functional>

#include "machine/clock.h"

namespace test_ports {

class SlicedClock final : public machine::Clock {
  public:
    std::function<void()> between;
    std::uint64_t now_us() const override { return clock_.now_us(); }
    void pause_us(std::uint64_t us) override {
        clock_.pause_us(us);
        if (between) between();
    }
    void charge_us(std::uint64_t us) override { clock_.charge_us(us); }

  private:
    machine::VirtualClock clock_;
};

}  // namespace test_ports
