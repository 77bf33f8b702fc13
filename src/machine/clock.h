// SPDX-License-Identifier: MIT
// The machine's clock, in microseconds. Virtual in tests (a pause advances it and nothing
// sleeps), real in the terminal.
#pragma once

#include <cstdint>

namespace machine {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::uint64_t now_us() const = 0;
    // A pause of the program or of a device: the time passes.
    virtual void pause_us(std::uint64_t us) = 0;
    // The cost of one hardware access. Real time passes by itself; virtual time is charged.
    virtual void charge_us(std::uint64_t us) = 0;
};

class VirtualClock final : public Clock {
  public:
    std::uint64_t now_us() const override { return now_; }
    void pause_us(std::uint64_t us) override { now_ += us; }
    void charge_us(std::uint64_t us) override { now_ += us; }
    void advance_to(std::uint64_t t) {
        if (t > now_) now_ = t;
    }

  private:
    std::uint64_t now_ = 0;
};

}  // namespace machine
