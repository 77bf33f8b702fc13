// SPDX-License-Identifier: MIT
// How a command-line operation waits for its printer, with no screen and no one at the
// keyboard: the wait is said on stderr once it has lasted a second and every five seconds
// after, and given up once the printer has needed attention for --wait seconds (one that is
// merely busy, after the busy grace as well). Every wait counts: the program's readiness waits
// (the BIOS status it reads) and a device's own wait inside a BIOS print (between the clock's
// slices).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "machine/clock.h"
#include "session/readiness_watch.h"
#include "session/stop_guard.h"

namespace session {

class WaitBound {
  public:
    using Say = std::function<void(const std::string&)>;
    // Ends the operation with the reason; does not return (it throws, as a stop does).
    using GiveUp = std::function<void(io::Reason, const std::string&)>;

    // Hooks itself into the guard's status and byte events; `wait_s` is --wait.
    WaitBound(StopGuard& guard, machine::Clock& clock, std::uint64_t wait_s, Say say,
              GiveUp give_up);
    WaitBound(const WaitBound&) = delete;
    WaitBound& operator=(const WaitBound&) = delete;

    // Between two slices of a pause: a device's own wait inside a BIOS print is looked at.
    void between_slices();
    // The bound for a printer in this BIOS status: --wait, plus the busy grace where it is merely
    // busy.
    std::uint64_t limit_s(std::uint8_t bios_status) const;

  private:
    void observe(std::uint8_t bios_status);

    StopGuard& guard_;
    machine::Clock& clock_;
    std::uint64_t wait_s_;
    Say say_;
    GiveUp give_up_;
    ReadinessWatch watch_;
    std::string said_;
    std::string error_said_;  // an error of a printer that takes bytes, said once
    // The guard's hooks, let go when the bound ends.
    io::Hook<void(std::uint8_t)>::Hold status_hold_;
    io::Hook<void()>::Hold taken_hold_;
    std::uint64_t said_at_s_ = 0;
};

}  // namespace session
